#include "core/name_pattern.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace varniskii {
namespace {

struct PatternCase {
  const char* pattern;
  const char* name;
  bool matches;
};

void PrintTo(const PatternCase& c, std::ostream* os) {
  *os << "\"" << c.pattern << "\" vs \"" << c.name << "\"";
}

class NamePattern : public ::testing::TestWithParam<PatternCase> {};

TEST_P(NamePattern, Matches) {
  const PatternCase& c = GetParam();
  EXPECT_EQ(name_matches(c.pattern, c.name), c.matches)
      << "pattern \"" << c.pattern << "\" name \"" << c.name << "\"";
}

const PatternCase kAllFiles[] = {
    // "*.*" admits exactly the names holding a dot.
    {"*.*", "setup.exe", true},
    {"*.*", "setup", false},
    {"*.*", ".hidden", true},
    {"*.*", "trailing.", true},
    {"*.*", "a.b.c", true},
    {"*.*", "...", true},
    // The directory's own entries never match, whatever the pattern.
    {"*.*", ".", false},
    {"*.*", "..", false},
    {"*", ".", false},
    {"..", "..", false},
    {"?", ".", false},
};
INSTANTIATE_TEST_SUITE_P(AllFiles, NamePattern, ::testing::ValuesIn(kAllFiles));

const PatternCase kCaseInsensitive[] = {
    {"*.exe", "SETUP.EXE", true},
    {"*.EXE", "setup.exe", true},
    {"SeTuP.ExE", "sEtUp.eXe", true},
    {"*.exe", "setup.exf", false},
    // Only letters fold: "@" and "`" sit next to "A" and "a" but are
    // different characters.
    {"@", "`", false},
    {"[", "{", false},
};
INSTANTIATE_TEST_SUITE_P(CaseInsensitive, NamePattern,
                         ::testing::ValuesIn(kCaseInsensitive));

const PatternCase kQuestionMark[] = {
    {"a?c", "abc", true},     {"a?c", "ac", false}, {"a?c", "abbc", false},
    {"?", "", false},         {"??", "x", false},   {"???", "a.b", true},
    {"?.exe", ".exe", false},
};
INSTANTIATE_TEST_SUITE_P(QuestionMark, NamePattern,
                         ::testing::ValuesIn(kQuestionMark));

const PatternCase kStar[] = {
    {"*x", "x", true},
    {"*x", "ax", true},
    {"*x", "xa", false},
    // The star must give back the "a" it first took.
    {"*ax", "aax", true},
    {"*ax", "axx", false},
    {"*ax", "axax", true},
    {"a*b*c", "abxbc", true},
    {"a*b*c", "abxbcx", false},
    {"*.exe", "a.exe.exe", true},
    {"*.exe", "a.exe.dll", false},
    {"**", "", true},
    {"*", "", true},
    {"", "", true},
    {"", "a", false},
    {"a*", "a", true},
    {"*?", "", false},
    {"*?*", "a", true},
};
INSTANTIATE_TEST_SUITE_P(StarBacktracking, NamePattern,
                         ::testing::ValuesIn(kStar));

// A name made to force a naive matcher into exponential backtracking must
// still be decided; the test would hang otherwise.
TEST(NamePatternHostile, LongNameAgainstManyStars) {
  const std::string name(20000, 'a');
  EXPECT_FALSE(name_matches("*a*a*a*a*a*a*a*a*a*a*a*a*b", name));
  EXPECT_TRUE(name_matches("*a*a*a*a*a*a*a*a*a*a*a*a*a", name));
  EXPECT_TRUE(name_matches("*?*?*?*?*?*?*?*?*?*?", name));
  EXPECT_FALSE(name_matches("*.*", name));
}

}  // namespace
}  // namespace varniskii
