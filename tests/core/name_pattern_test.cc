#include "core/name_pattern.h"

#include <gtest/gtest.h>

#include <string>

namespace varniskii {
namespace {

struct PatternCase {
  const char* pattern;
  const char* name;
  bool matches;
};

class NamePattern : public ::testing::TestWithParam<PatternCase> {};

TEST_P(NamePattern, Matches) {
  const PatternCase& c = GetParam();
  EXPECT_EQ(name_matches(c.pattern, c.name), c.matches)
      << "pattern \"" << c.pattern << "\" name \"" << c.name << "\"";
}

INSTANTIATE_TEST_SUITE_P(
    AllFiles, NamePattern,
    ::testing::Values(
        // "*.*" admits exactly the names holding a dot.
        PatternCase{"*.*", "setup.exe", true},
        PatternCase{"*.*", "setup", false},
        PatternCase{"*.*", ".hidden", true},
        PatternCase{"*.*", "trailing.", true},
        PatternCase{"*.*", "a.b.c", true},
        PatternCase{"*.*", "...", true},
        // The directory's own entries never match, whatever the pattern.
        PatternCase{"*.*", ".", false},
        PatternCase{"*.*", "..", false},
        PatternCase{"*", ".", false},
        PatternCase{"..", "..", false},
        PatternCase{"?", ".", false}));

INSTANTIATE_TEST_SUITE_P(
    CaseInsensitive, NamePattern,
    ::testing::Values(PatternCase{"*.exe", "SETUP.EXE", true},
                      PatternCase{"*.EXE", "setup.exe", true},
                      PatternCase{"SeTuP.ExE", "sEtUp.eXe", true},
                      PatternCase{"*.exe", "setup.exf", false},
                      // Only letters fold: "@" and "`" sit next to "A"
                      // and "a" but are different characters.
                      PatternCase{"@", "`", false},
                      PatternCase{"[", "{", false}));

INSTANTIATE_TEST_SUITE_P(
    QuestionMark, NamePattern,
    ::testing::Values(PatternCase{"a?c", "abc", true},
                      PatternCase{"a?c", "ac", false},
                      PatternCase{"a?c", "abbc", false},
                      PatternCase{"?", "", false},
                      PatternCase{"??", "x", false},
                      PatternCase{"???", "a.b", true},
                      PatternCase{"?.exe", ".exe", false}));

INSTANTIATE_TEST_SUITE_P(
    StarBacktracking, NamePattern,
    ::testing::Values(PatternCase{"*x", "x", true},
                      PatternCase{"*x", "ax", true},
                      PatternCase{"*x", "xa", false},
                      // The star must give back the "a" it first took.
                      PatternCase{"*ax", "aax", true},
                      PatternCase{"*ax", "axx", false},
                      PatternCase{"*ax", "axax", true},
                      PatternCase{"a*b*c", "abxbc", true},
                      PatternCase{"a*b*c", "abxbcx", false},
                      PatternCase{"*.exe", "a.exe.exe", true},
                      PatternCase{"*.exe", "a.exe.dll", false},
                      PatternCase{"**", "", true},
                      PatternCase{"*", "", true},
                      PatternCase{"", "", true},
                      PatternCase{"", "a", false},
                      PatternCase{"a*", "a", true},
                      PatternCase{"*?", "", false},
                      PatternCase{"*?*", "a", true}));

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
