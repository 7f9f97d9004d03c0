#include "cli/text_output.h"

namespace varniskii::cli {

void put_text(std::FILE* to, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), to);
}

bool is_console(std::FILE*) { return false; }

}  // namespace varniskii::cli
