// A signature line: left part, "|", key. In lines the walk collects the
// left part is a file's full path; in databases, a grayware name. The walk
// keeps path and key apart, so a path holding "|" never moves the key.
// Stored lines are split here and only here, at their first "|".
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
  std::string_view left;  // before the first "|"; empty without one
  std::string_view key;   // after the first "|"; the whole line without one
  bool has_bar = false;
};

// Splits a stored line at its first "|"; a line without one is all key.
LineParts split_line(std::string_view text);

// Appends the line as stored: left + "|" + key. CR and LF in the left part
// (legal in file names here) become "?", so one line stays one line.
void append_line_text(std::string& out, const SignatureLine& line);

}  // namespace varniskii
