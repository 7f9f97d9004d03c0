#include "core/text_encoding.h"

#include <windows.h>

#include <string>

#include "core/wide_text.h"

namespace varniskii {

namespace {

constexpr UINT kGbkCodePage = 936;

// bytes in code_page as UTF-8; false when they are not valid there.
bool from_code_page(UINT code_page, std::string_view bytes,
                    std::string& utf8) {
  if (bytes.empty()) {
    utf8.clear();
    return true;
  }
  const int size = static_cast<int>(bytes.size());
  const int n = ::MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS,
                                      bytes.data(), size, nullptr, 0);
  if (n <= 0) return false;
  std::u16string wide(static_cast<std::size_t>(n), u'\0');
  ::MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes.data(), size,
                        reinterpret_cast<wchar_t*>(wide.data()), n);
  utf8 = wide_to_utf8(wide);
  return true;
}

}  // namespace

GbkDecoder::GbkDecoder() : cd_(nullptr) {}

GbkDecoder::~GbkDecoder() = default;

bool GbkDecoder::to_utf8(std::string_view bytes, std::string& utf8) {
  return from_code_page(kGbkCodePage, bytes, utf8);
}

bool gbk_to_utf8(std::string_view bytes, std::string& utf8) {
  return from_code_page(kGbkCodePage, bytes, utf8);
}

bool code_page_to_utf8(std::string_view bytes, std::string& utf8) {
  return from_code_page(CP_ACP, bytes, utf8);
}

bool bytes_to_utf8(std::string_view bytes, std::string& utf8) {
  if (is_valid_utf8(bytes)) {
    utf8.assign(bytes);
    return true;
  }
  return from_code_page(CP_ACP, bytes, utf8);
}

std::string path_in_file_encoding(const std::string& path, bool* lossy) {
  if (lossy != nullptr) *lossy = false;
  // A system whose ANSI code page is UTF-8 writes the path as it is.
  if (::GetACP() == CP_UTF8) return path;
  // Bytes that are no UTF-8 came from elsewhere (a database line) and are
  // written as they are.
  bool malformed = false;
  const std::u16string wide = utf8_to_wide(path, &malformed);
  if (malformed) return path;
  if (wide.empty()) return {};
  const auto* text = reinterpret_cast<const wchar_t*>(wide.data());
  const int size = static_cast<int>(wide.size());
  // No best-fit letters: a character the code page lacks becomes "?".
  const int n = ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text, size,
                                      nullptr, 0, "?", nullptr);
  if (n <= 0) {
    if (lossy != nullptr) *lossy = true;
    return std::string(wide.size(), '?');
  }
  std::string bytes(static_cast<std::size_t>(n), '\0');
  BOOL defaulted = FALSE;
  ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text, size, bytes.data(),
                        n, "?", &defaulted);
  if (lossy != nullptr) *lossy = defaulted != FALSE;
  return bytes;
}

bool file_encoding_holds(const std::string& path) {
  bool lossy = false;
  path_in_file_encoding(path, &lossy);
  return !lossy;
}

}  // namespace varniskii
