/*
 * Converts between UTF-16 and WTF-8 one code point at a time. Going out, wide_to_utf8 joins
 * surrogate pairs before append_code_point writes the bytes. Coming back, wtf8_sequence_length
 * checks and decodes each sequence, and utf8_to_wide splits what lies past U+FFFF into a pair
 * again.
 */
#include "core/wide_text.h"

#include <cstdint>

namespace varniskii {

namespace {

void append_code_point(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool is_high_surrogate(std::uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low_surrogate(std::uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

std::size_t wtf8_sequence_length(std::string_view utf8, std::size_t i,
                                 std::uint32_t& cp) {
  const auto byte = [&](std::size_t k) {
    return static_cast<unsigned char>(utf8[k]);
  };
  const unsigned char c = byte(i);
  std::size_t n;
  if (c < 0x80) { cp = c; return 1; }
  // C0 and C1 could only start overlong forms of ASCII, and F5 upwards would pass U+10FFFF, so
  // none of them is a lead byte.
  if (c >= 0xC2 && c <= 0xDF) { n = 2; cp = c & 0x1F; }
  else if (c >= 0xE0 && c <= 0xEF) { n = 3; cp = c & 0x0F; }
  else if (c >= 0xF0 && c <= 0xF4) { n = 4; cp = c & 0x07; }
  else return 0;
  if (i + n > utf8.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  // Lead bytes alone do not settle the range: E0 80 80 decodes to 0 and F4 90 80 80 to 0x110000.
  if ((n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000) || cp > 0x10FFFF)
    return 0;
  return n;
}

std::string wide_to_utf8(std::u16string_view wide) {
  std::string out;
  out.reserve(wide.size());
  for (std::size_t i = 0; i < wide.size(); ++i) {
    std::uint32_t u = wide[i];
    if (is_high_surrogate(u) && i + 1 < wide.size() &&
        is_low_surrogate(wide[i + 1])) {
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      u = 0x10000 + ((u - 0xD800) << 10) + (wide[i + 1] - 0xDC00u);
      ++i;
    }
    append_code_point(out, u);
  }
  return out;
}

std::u16string utf8_to_wide(std::string_view utf8, bool* malformed) {
  if (malformed) *malformed = false;
  std::u16string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    std::uint32_t cp = 0;
    const std::size_t n = wtf8_sequence_length(utf8, i, cp);
    if (n == 0) {
      if (malformed) *malformed = true;
      out += u'\uFFFD';
      // Only the one byte is skipped, so a valid sequence right behind it is still found; a
      // cut-off sequence may give several U+FFFD.
      ++i;
      continue;
    }
    i += n;
    if (cp >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      // A lone surrogate passes here as its own unit.
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

}  // namespace varniskii
