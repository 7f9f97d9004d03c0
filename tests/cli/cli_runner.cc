// What the POSIX and Windows runners share: the output as lines, paths as
// the cli prints them.
#include "tests/cli/cli_runner.h"

namespace varniskii::test {

std::vector<std::string> output_lines(const std::string& out, const char* end) {
  std::vector<std::string> lines;
  const std::string sep = end;
  std::size_t at = 0;
  // end must not be empty, or at would never advance. "a\n\nb\n" gives "a", "", "b" and leaves at
  // equal to the size.
  for (std::size_t next; (next = out.find(sep, at)) != std::string::npos;
       at = next + sep.size())
    lines.push_back(out.substr(at, next - at));
  // "a\nb" stops with at 2 of 3, giving "a" and "<unterminated>b"; empty output gives no lines.
  if (at != out.size()) lines.push_back("<unterminated>" + out.substr(at));
  return lines;
}

std::vector<std::string> program_words(const std::string& program) {
#ifdef VARNISKII_CLI_EMULATOR
  // The extra word makes this list longer than the plain command, which is how the POSIX run_cli
  // knows it has a fallback.
  return {VARNISKII_CLI_EMULATOR, program};
#else
  return {program};
#endif
}

std::string program_in_shell(const std::string& program) {
  std::string words;
  for (const std::string& w : program_words(program))
    words += (words.empty() ? "'" : " '") + w + "'";
  return words;
}

std::string walked_path(const std::string& folder, std::string relative) {
#ifdef _WIN32
  // Only relative is converted; folder keeps the separators it was given.
  for (char& c : relative)
    if (c == '/') c = '\\';
  return folder + '\\' + relative;
#else
  return folder + '/' + relative;
#endif
}

}  // namespace varniskii::test
