#include "core/name_pattern.h"

#include <cstddef>

namespace varniskii {

namespace {
char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }
}  // namespace

bool name_matches(std::string_view pattern, std::string_view name) {
  if (name == "." || name == "..") return false;
  // Greedy match that backtracks only to the last "*": linear in practice,
  // never exponential on hostile names.
  std::size_t p = 0, n = 0;
  std::size_t star = std::string_view::npos, star_n = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      // A star that ends the pattern takes whatever is left.
      if (p + 1 == pattern.size()) return true;
      star = p++;
      star_n = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || lower(pattern[p]) == lower(name[n]))) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++star_n;
      // The star takes every character the one after it cannot match.
      if (p < pattern.size() && pattern[p] != '?' && pattern[p] != '*') {
        const char want = lower(pattern[p]);
        while (n < name.size() && lower(name[n]) != want) ++n;
        star_n = n;
      }
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace varniskii
