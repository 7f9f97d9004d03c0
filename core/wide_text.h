// UTF-16 file names as byte strings and back. Windows names are UTF-16
// that need not be valid (a lone surrogate is a legal name), so they are
// carried as WTF-8: UTF-8 that also encodes lone surrogates. Every name
// the file system gives comes back unchanged when opened again, where a
// strict conversion would turn it into U+FFFD and miss the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace varniskii {

// Length of the WTF-8 sequence starting at text[i] (1 to 4), with its code
// point in cp; 0 when none starts there. Surrogates are accepted, overlong
// forms and code points past U+10FFFF are not. Requires i < text.size().
std::size_t wtf8_sequence_length(std::string_view text, std::size_t i,
                                 std::uint32_t& cp);

// UTF-16 to WTF-8 (valid UTF-8 when the UTF-16 is valid).
std::string wide_to_utf8(std::u16string_view wide);

// WTF-8 (UTF-8 included) to UTF-16. A byte that starts no valid sequence
// becomes U+FFFD (such text names no file this build listed) and sets
// *malformed when given.
std::u16string utf8_to_wide(std::string_view utf8, bool* malformed = nullptr);

}  // namespace varniskii
