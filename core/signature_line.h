// A signature line: left part, "|", key. In lines the walk collects the
// left part is a file's full path; in databases, a grayware name. The walk
// keeps path and key apart, so a path holding "|" never moves the key.
// Stored lines are split here and only here, at their first "|", except
// a line that a GBK name splits early (bar_of_line).
#pragma once

#include <string>
#include <string_view>

namespace varniskii {

struct SignatureLine {
  std::string left;
  std::string key;
};

// The parts of a stored line, as views into it.
struct LineParts {
  std::string_view left;  // before the bar (bar_of_line); empty without one
  std::string_view key;   // after the bar; the whole line without one
  bool has_bar = false;
};

// Where a stored line's name ends, given its first "|" (first_bar). In
// GBK, 116 characters (東 96 7C, 億, 質...) have "|" as their second byte,
// so a line naming one holds more than one "|". Keys never hold "|": when
// the text after the first "|" is thus no possible key while the text
// after the last one is, and every "|" before the last follows a byte that
// can start a GBK character (0x81-0xFE), the name ends at the last "|".
// Any other line ends its name at the first "|". Reading the first kind by
// its first "|" would give a key that can never match.
std::size_t bar_of_line(std::string_view text, std::size_t first_bar);

// Whether text can be a key: a non-empty run of digits, "-" and the
// uppercase hex digits of the checksum.
bool is_possible_key(std::string_view text);

// Splits a stored line at bar_of_line; a line without "|" is all key.
LineParts split_line(std::string_view text);

// Appends the line as stored: left + "|" + key. CR and LF in the left part
// (legal in file names here) become "?", so one line stays one line.
void append_line_text(std::string& out, const SignatureLine& line);

}  // namespace varniskii
