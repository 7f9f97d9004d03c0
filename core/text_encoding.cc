/*
 * Validates UTF-8 and turns names into it: the given encoding is tried first, then the other, and
 * utf8_text falls back to the raw bytes.
 */
#include "core/text_encoding.h"

#include <cstdint>
#include <cstring>

#include "core/wide_text.h"

namespace varniskii {

namespace {
constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
}  // namespace

std::size_t utf8_sequence_length(std::string_view s, std::size_t i) {
  // UTF-8 is WTF-8 without surrogates.
  std::uint32_t cp = 0;
  const std::size_t n = wtf8_sequence_length(s, i, cp);
  // ED A0 80 decodes to the surrogate D800, so it gives 0 here.
  return n != 0 && (cp < 0xD800 || cp > 0xDFFF) ? n : 0;
}

bool is_valid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    // Names and paths are mostly ASCII: eight bytes at a time.
    std::uint64_t word;
    // memcpy because the position may be unaligned; a byte of 0x80 or more sets a bit under the
    // mask, whatever the byte order.
    if (i + 8 <= bytes.size() &&
        (std::memcpy(&word, bytes.data() + i, 8), (word & kHighBits) == 0)) {
      i += 8;
      continue;
    }
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t n = utf8_sequence_length(bytes, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

bool is_ascii(std::string_view bytes) {
  for (char c : bytes)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

bool text_to_utf8(std::string_view bytes, TextEncoding encoding,
                  std::string& utf8) {
  if (encoding == TextEncoding::kUtf8) return bytes_to_utf8(bytes, utf8);
  // The code page must come before the UTF-8 check: on Linux D0 A1 CB B5 is valid in both and has
  // to read as GBK.
  if (code_page_to_utf8(bytes, utf8)) return true;
  if (!is_valid_utf8(bytes)) return false;
  utf8.assign(bytes);
  return true;
}

std::string utf8_text(std::string_view bytes, TextEncoding encoding) {
  std::string utf8;
  if (!text_to_utf8(bytes, encoding, utf8)) utf8.assign(bytes);
  return utf8;
}

}  // namespace varniskii
