#include "core/signature_line.h"

namespace varniskii {

void append_line_text(std::string& out, const SignatureLine& line) {
  // Nearly every name has neither: two memchr scans cost less than a
  // test of every byte.
  const bool breaks = line.left.find('\r') != std::string::npos ||
                      line.left.find('\n') != std::string::npos;
  const std::size_t start = out.size();
  out += line.left;
  if (breaks)
    for (std::size_t i = start; i < out.size(); ++i)
      if (out[i] == '\r' || out[i] == '\n') out[i] = '?';
  out += '|';
  out += line.key;
}

bool is_possible_key(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || c == '-'))
      return false;
  return true;
}

std::size_t bar_of_line(std::string_view text, std::size_t first_bar) {
  // Nearly every line holds one "|": memchr past the first says so at
  // once, where a search back from the end would test the key byte by
  // byte.
  if (first_bar == std::string_view::npos ||
      text.find('|', first_bar + 1) == std::string_view::npos)
    return first_bar;
  const std::size_t last_bar = text.rfind('|');
  if (!is_possible_key(text.substr(last_bar + 1))) return first_bar;
  for (std::size_t at = first_bar; at < last_bar;
       at = text.find('|', at + 1)) {
    const auto before = at == 0 ? 0 : static_cast<unsigned char>(text[at - 1]);
    if (before < 0x81 || before > 0xFE) return first_bar;
  }
  return last_bar;
}

LineParts split_line(std::string_view text) {
  const auto bar = bar_of_line(text, text.find('|'));
  if (bar == std::string_view::npos) return {{}, text, false};
  return {text.substr(0, bar), text.substr(bar + 1), true};
}

}  // namespace varniskii
