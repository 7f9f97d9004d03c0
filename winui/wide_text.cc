#include "winui/wide_text.h"

#include <windows.h>

namespace varniskii {

namespace {

// MultiByteToWideChar over a whole string; false when flags refuse it.
bool to_wide(UINT code_page, DWORD flags, std::string_view bytes,
             std::wstring& out) {
  out.clear();
  if (bytes.empty()) return true;
  const int size = static_cast<int>(bytes.size());
  const int n =
      MultiByteToWideChar(code_page, flags, bytes.data(), size, nullptr, 0);
  if (n <= 0) return false;
  out.resize(static_cast<std::size_t>(n));
  return MultiByteToWideChar(code_page, flags, bytes.data(), size, out.data(),
                             n) == n;
}

}  // namespace

std::wstring widen(std::string_view utf8) {
  std::wstring out;
  to_wide(CP_UTF8, 0, utf8, out);
  return out;
}

std::string narrow(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0,
                                    nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), size, out.data(), n, nullptr,
                      nullptr);
  return out;
}

std::wstring display_wide(std::string_view bytes) {
  std::wstring out;
  if (to_wide(CP_UTF8, MB_ERR_INVALID_CHARS, bytes, out)) return out;
  to_wide(CP_ACP, 0, bytes, out);
  return out;
}

}  // namespace varniskii
