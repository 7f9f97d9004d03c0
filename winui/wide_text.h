// Text for the Win32 controls, which take UTF-16. Our own texts and the
// core's paths are UTF-8; grayware names from graysoft.txt are bytes,
// UTF-8 or, in databases written on Chinese systems, the ANSI code page.
#pragma once

#include <string>
#include <string_view>

namespace varniskii {

// UTF-8 (WTF-8) to UTF-16; invalid sequences become U+FFFD.
std::wstring widen(std::string_view utf8);
// UTF-16 to UTF-8 (WTF-8: lone surrogates kept).
std::string narrow(std::wstring_view text);
// Bytes as shown: UTF-8 when valid, else the ANSI code page.
std::wstring display_wide(std::string_view bytes);

}  // namespace varniskii
