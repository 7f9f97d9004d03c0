#include "winui/wide_text.h"

#include "core/text_encoding.h"
#include "core/wide_text.h"

namespace varniskii {

namespace {
std::wstring as_wstring(const std::u16string& text) {
  return std::wstring(text.begin(), text.end());
}
}  // namespace

// The core's conversions: paths it lists may hold lone surrogates, which
// must survive the trip through the window (a chosen folder, a row).
std::wstring widen(std::string_view utf8) {
  return as_wstring(utf8_to_wide(utf8));
}

std::string narrow(std::wstring_view text) {
  return wide_to_utf8(std::u16string(text.begin(), text.end()));
}

std::wstring display_wide(std::string_view bytes) {
  bool malformed = false;
  const std::u16string wide = utf8_to_wide(bytes, &malformed);
  if (!malformed) return as_wstring(wide);
  std::string utf8;
  if (bytes_to_utf8(bytes, utf8)) return widen(utf8);
  return as_wstring(wide);
}

}  // namespace varniskii
