/*
 * Turns bytes into the UTF-16 that controls show, reading them as UTF-8 and converting them first
 * only if they are malformed.
 */
#include "winui/display_text.h"

#include "core/text_encoding.h"
#include "core/wide_text.h"

namespace varniskii {

std::wstring display_wide(std::string_view bytes) {
  bool malformed = false;
  const std::u16string wide = utf8_to_wide(bytes, &malformed);
  if (malformed) {
    std::string utf8;
    if (bytes_to_utf8(bytes, utf8)) return display_wide(utf8);
  }
  // If the conversion fails too, the first decoding is shown.
  return std::wstring(wide.begin(), wide.end());
}

}  // namespace varniskii
