// Byte strings as text. Paths and grayware names are bytes: UTF-8 on this
// system, GBK in databases written on Chinese Windows systems.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace varniskii {

// Length of the valid UTF-8 sequence starting at bytes[i], or 0.
// Requires i < bytes.size(): bytes[i] is read unchecked.
std::size_t utf8_sequence_length(std::string_view bytes, std::size_t i);

bool is_valid_utf8(std::string_view bytes);

// GBK bytes as UTF-8; false when they are not valid GBK.
bool gbk_to_utf8(std::string_view bytes, std::string& utf8);

// UTF-8 as is when valid, else GBK converted when valid; false otherwise.
bool bytes_to_utf8(std::string_view bytes, std::string& utf8);

}  // namespace varniskii
