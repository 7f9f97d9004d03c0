// Bytes as the Win32 controls show them (UTF-16). Our own texts and the
// core's paths are UTF-8 (core/win32_support converts them); grayware names
// from graysoft.txt are bytes, UTF-8 or, in databases written on Chinese
// systems, the ANSI code page.
#pragma once

#include <string>
#include <string_view>

namespace varniskii {

// UTF-8 when valid (WTF-8 included), else the ANSI code page.
std::wstring display_wide(std::string_view bytes);

}  // namespace varniskii
