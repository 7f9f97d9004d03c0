/*
 * Leaves the bytes to the stream unchanged and takes any terminal as able to redraw lines.
 */
#include "cli/text_output.h"

#include <unistd.h>

namespace varniskii::cli {

void put_text(std::FILE* to, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), to);
}

bool is_console(std::FILE*) { return false; }

bool redraws_lines(std::FILE* to) { return ::isatty(::fileno(to)); }

}  // namespace varniskii::cli
