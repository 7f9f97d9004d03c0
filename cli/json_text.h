// JSON strings from byte strings. Paths and grayware names are bytes: valid
// UTF-8 is kept; otherwise the bytes are read as GBK, the databases' home
// code page; what is still not text is written byte by byte as \udcXX
// (the "surrogate escape" convention), so the output is always valid JSON
// and no byte is lost.
#pragma once

#include <string>
#include <string_view>

namespace varniskii::cli {

// A quoted JSON string for bytes.
std::string json_string(std::string_view bytes);

}  // namespace varniskii::cli
