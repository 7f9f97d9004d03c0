#include "core/text_encoding.h"

#include <iconv.h>

#include <utility>

namespace varniskii {

GbkDecoder::GbkDecoder() : cd_(::iconv_open("UTF-8", "GBK")) {}

GbkDecoder::~GbkDecoder() {
  if (cd_ != reinterpret_cast<void*>(-1)) ::iconv_close(static_cast<iconv_t>(cd_));
}

bool GbkDecoder::to_utf8(std::string_view bytes, std::string& utf8) {
  if (cd_ == reinterpret_cast<void*>(-1)) return false;
  const auto cd = static_cast<iconv_t>(cd_);
  ::iconv(cd, nullptr, nullptr, nullptr, nullptr);  // a fresh start
  // No character takes more than four UTF-8 bytes, and each takes at least
  // one byte in: enough whatever the bytes (one GBK byte, 0x80, is "€",
  // three bytes in UTF-8).
  std::string out(bytes.size() * 4 + 4, '\0');
  char* in = const_cast<char*>(bytes.data());
  std::size_t in_left = bytes.size();
  char* dst = out.data();
  std::size_t out_left = out.size();
  const std::size_t r = ::iconv(cd, &in, &in_left, &dst, &out_left);
  if (r == static_cast<std::size_t>(-1) || in_left != 0) return false;
  out.resize(out.size() - out_left);
  utf8 = std::move(out);
  return true;
}

bool gbk_to_utf8(std::string_view bytes, std::string& utf8) {
  return GbkDecoder().to_utf8(bytes, utf8);
}

bool code_page_to_utf8(std::string_view bytes, std::string& utf8) {
  return gbk_to_utf8(bytes, utf8);
}

bool bytes_to_utf8(std::string_view bytes, std::string& utf8) {
  if (is_valid_utf8(bytes)) {
    utf8.assign(bytes);
    return true;
  }
  return gbk_to_utf8(bytes, utf8);
}

std::string path_in_file_encoding(const std::string& path, bool* lossy) {
  if (lossy != nullptr) *lossy = false;
  return path;
}

bool file_encoding_holds(const std::string&) { return true; }

}  // namespace varniskii
