// JSON strings from byte strings. Paths and grayware names are bytes; JSON
// holds text. What the output keeps of the bytes:
// - valid UTF-8: kept as text, so the bytes come back exactly;
// - else valid GBK (the databases' home code page): converted to UTF-8,
//   so the characters are kept but not the bytes: nothing marks the name
//   as GBK, and it reads the same as a UTF-8 name with the same text;
// - anything else: its valid UTF-8 runs as they are and every other byte
//   as \udcXX (the "surrogate escape" convention), so the bytes come back
//   exactly.
// The output is always valid JSON.
#pragma once

#include <string>
#include <string_view>

namespace varniskii::cli {

// A quoted JSON string for bytes.
std::string json_string(std::string_view bytes);

}  // namespace varniskii::cli
