#include "core/signature_line.h"

namespace varniskii {

void append_line_text(std::string& out, const SignatureLine& line) {
  const std::size_t start = out.size();
  out += line.left;
  for (std::size_t i = start; i < out.size(); ++i)
    if (out[i] == '\r' || out[i] == '\n') out[i] = '?';
  out += '|';
  out += line.key;
}

LineParts split_line(std::string_view text) {
  const auto bar = text.find('|');
  if (bar == std::string_view::npos) return {{}, text, false};
  return {text.substr(0, bar), text.substr(bar + 1), true};
}

}  // namespace varniskii
