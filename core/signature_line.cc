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

std::string line_text(const SignatureLine& line) {
  std::string text;
  append_line_text(text, line);
  return text;
}

SignatureLine split_line(const std::string& text) {
  const auto bar = text.find('|');
  if (bar == std::string::npos) return {std::string(), text};
  return {text.substr(0, bar), text.substr(bar + 1)};
}

}  // namespace varniskii
