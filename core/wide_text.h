// UTF-16 file names as byte strings and back. Windows names are UTF-16
// that need not be valid (a lone surrogate is a legal name), so they are
// carried as WTF-8: UTF-8 that also encodes lone surrogates. Every name
// the file system gives comes back unchanged when opened again, where a
// strict conversion would turn it into U+FFFD and miss the file.
#pragma once

#include <string>
#include <string_view>

namespace varniskii {

// UTF-16 to WTF-8 (valid UTF-8 when the UTF-16 is valid).
std::string wide_to_utf8(std::u16string_view wide);

// WTF-8 (UTF-8 included) to UTF-16. A byte that starts no valid sequence
// becomes U+FFFD: such text names no file this build listed.
std::u16string utf8_to_wide(std::string_view utf8);

}  // namespace varniskii
