#include "core/signature_line.h"

namespace varniskii {

std::string line_text(const SignatureLine& line) {
  std::string text;
  text.reserve(line.left.size() + 1 + line.key.size());
  for (char c : line.left) text += (c == '\r' || c == '\n') ? '?' : c;
  text += '|';
  text += line.key;
  return text;
}

SignatureLine split_line(const std::string& text) {
  const auto bar = text.find('|');
  if (bar == std::string::npos) return {std::string(), text};
  return {text.substr(0, bar), text.substr(bar + 1)};
}

}  // namespace varniskii
