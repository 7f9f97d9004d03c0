// JSON strings from byte strings. Paths and grayware names are bytes; JSON
// holds text. A JSON string keeps the bytes exactly: valid UTF-8 runs as
// text, every other byte as \udcXX (the "surrogate escape" convention),
// so a script gets back the very name to open, and the output is always
// valid JSON. Bytes that are not UTF-8 but read as GBK (on Windows, the
// ANSI code page), or a name from a file in that code page, also have that
// reading, for display, in a field of its own.
#pragma once

#include <string>
#include <string_view>

#include "core/text_encoding.h"

namespace varniskii::cli {

// A quoted JSON string for bytes, exact.
std::string json_string(std::string_view bytes);

// The GBK reading of bytes, as a quoted JSON string, when they are not
// UTF-8, or are read in the code page (encoding), and are valid GBK;
// empty otherwise (the bytes already read as that text, or do not read as
// GBK).
std::string json_reading(std::string_view bytes,
                         TextEncoding encoding = TextEncoding::kUtf8);

}  // namespace varniskii::cli
