// Fuzzes the name pattern matcher against a plain recursive reading of the
// rule ("*" any run, "?" one byte, ASCII case folded, "." and ".." never
// match). The input is pattern, a NUL byte, then the name.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "core/name_pattern.h"

namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// The rule read literally, remembering answers per (pattern rest, name
// rest) so that runs of "*" stay cheap.
class Reference {
 public:
  Reference(std::string_view p, std::string_view n)
      : p_(p), n_(n), memo_((p.size() + 1) * (n.size() + 1), -1) {}
  bool matches() { return at(0, 0); }

 private:
  bool at(std::size_t i, std::size_t j) {
    signed char& m = memo_[i * (n_.size() + 1) + j];
    if (m < 0) m = compute(i, j);
    return m;
  }
  bool compute(std::size_t i, std::size_t j) {
    if (i == p_.size()) return j == n_.size();
    if (p_[i] == '*') return at(i + 1, j) || (j < n_.size() && at(i, j + 1));
    if (j == n_.size()) return false;
    if (p_[i] != '?' && lower(p_[i]) != lower(n_[j])) return false;
    return at(i + 1, j + 1);
  }
  std::string_view p_, n_;
  std::vector<signed char> memo_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto nul = input.find('\0');
  if (nul == std::string_view::npos) return 0;
  const std::string_view pattern = input.substr(0, nul);
  const std::string_view name = input.substr(nul + 1);

  const bool got = varniskii::name_matches(pattern, name);
  if (pattern.size() <= 64 && name.size() <= 256) {
    const bool want =
        name != "." && name != ".." && Reference(pattern, name).matches();
    if (got != want) {
      std::fprintf(stderr, "pattern and name disagree with the reference\n");
      std::abort();
    }
  }
  // The walk's own pattern admits exactly the names holding a dot.
  const bool dotted = name.find('.') != std::string_view::npos &&
                      name != "." && name != "..";
  if (varniskii::name_matches("*.*", name) != dotted) {
    std::fprintf(stderr, "\"*.*\" is not \"holds a dot\"\n");
    std::abort();
  }
  return 0;
}
