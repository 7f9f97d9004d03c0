/*
 * Formats printf arguments into one string and hands it to put_text in a single call.
 */
#include "cli/text_output.h"

#include <cstdarg>
#include <string>

namespace varniskii::cli {

void print_text(std::FILE* to, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::va_list again;
  // Measuring the length uses args up, so the pass that fills the string needs its own copy.
  va_copy(again, args);
  const int size = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  if (size > 0) {
    std::string text(static_cast<std::size_t>(size) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, again);
    text.pop_back();
    put_text(to, text);
  }
  va_end(again);
}

}  // namespace varniskii::cli
