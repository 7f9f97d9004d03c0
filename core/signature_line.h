// A signature line: left part, "|", key. In lines the walk collects the
// left part is a file's full path; in databases, a grayware name. The walk
// keeps path and key apart, so a path holding "|" never moves the key.
#pragma once

#include <string>
#include <vector>

namespace varniskii {

struct SignatureLine {
  std::string left;
  std::string key;
};

using StringList = std::vector<std::string>;

// The line as stored: left + "|" + key. CR and LF in the left part (legal in
// file names here) become "?", so one line stays one line.
std::string line_text(const SignatureLine& line);
// The same, appended to out.
void append_line_text(std::string& out, const SignatureLine& line);

// Splits a stored line at its first "|"; a line without one is all key.
SignatureLine split_line(const std::string& text);

}  // namespace varniskii
