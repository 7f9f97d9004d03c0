/*
 * Checks what the signature file checker reports for small databases given as byte strings. Most
 * tests go through check_bytes, which writes the bytes to a temporary file, runs
 * check_signature_file on it and gathers the findings its callback receives, in order, next to the
 * returned summary. The tests then compare line numbers, kinds, message texts and counts.
 * key_problem is also called directly, on keys without a line around them.
 */
#include "core/signature_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/signature_file.h"
#include "tests/core/pe_builder.h"
#include "tests/core/test_files.h"

namespace varniskii {
namespace {

using namespace std::string_literals;  // "a\0b"s keeps the NUL
using test::TempDir;

// Keys as the walk makes them.
const std::string kA = "4256003008324661C";
// Has to differ from kA and be a valid key too: tests that expect no finding put both in one
// database, and equal keys would be reported as shadowed.
const std::string kB = "429700300FF41D912";

struct Found {
  std::uint64_t line;
  FindingKind kind;
  bool operator==(const Found&) const = default;
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of Found.
void PrintTo(const Found& f, std::ostream* os) {
  *os << f.line << ":" << finding_kind_name(f.kind);
}

// found and messages run in parallel: index i in both belongs to the same finding.
struct Checked {
  std::vector<Found> found;
  std::vector<std::string> messages;
  CheckSummary summary;
};

// The file is gone when this returns, so the result keeps its own copies of the message texts. A
// NUL in bytes counts like any other byte.
Checked check_bytes(const std::string& bytes) {
  TempDir tmp;
  const std::string path = tmp / "graysoft.txt";
  test::put_bytes(path, bytes);
  Checked checked;
  checked.summary = check_signature_file(path, [&checked](const Finding& f) {
    checked.found.push_back({f.line, f.kind});
    checked.messages.push_back(f.message);
  });
  return checked;
}

using K = FindingKind;

// One small database per kind of finding.
TEST(SignatureCheck, FindingsOfEachKind) {
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<Found> found;
    const char* message;  // of the first finding
  };
  const std::vector<Case> cases = {
      {"clean database", "One|" + kA + "\r\nTwo|" + kB + "\n", {}, ""},
      {"trailing blank", "One|" + kA + " \r\n", {{1, K::kBadKey}},
       "key has a blank at its end; it can never match"},
      {"leading blank", "One| " + kA + "\r\n", {{1, K::kBadKey}},
       "key has a blank at its start; it can never match"},
      {"lowercase hex", "One|4256003008324661c\r\n", {{1, K::kBadKey}},
       "key has lowercase hex digit 'c'; keys use uppercase, so it can never match"},
      {"other character", "One|42560030083246G1C\r\n", {{1, K::kBadKey}},
       "key has 'G', which no key holds; it can never match"},
      {"too short", "One|1234567890AB\r\n", {{1, K::kBadKey}},
       "key has 12 characters, fewer than the shortest key (13); it can never match"},
      {"dash without a digit", "One|42560-A3008324661C\r\n", {{1, K::kBadKey}},
       "key has '-' not followed by a digit; it can never match"},
      {"no bar", "One|" + kA + "\r\n" + kB + "\r\n", {{2, K::kNoBar}},
       "no '|' in the line; it matches with an empty name"},
      // A line that is no key at all gets one finding, and no advice
      // about how keys are written.
      {"no bar, no key", "just notes\r\n", {{1, K::kNoBar}},
       "no '|' in the line, and it is no key; it can never match"},
      {"no bar, lowercase words", "adware list\r\n", {{1, K::kNoBar}},
       "no '|' in the line, and it is no key; it can never match"},
      {"no bar, a note after '#'", "# disabled below\r\n", {{1, K::kNoBar}},
       "no '|' in the line, and it is no key; it can never match"},
      // '#' starts no comment: the line is read like any other.
      {"name begins with '#'", "#One|" + kA + "\r\n", {{1, K::kHashName}},
       "name begins with '#', but lines cannot be commented out; it still "
       "matches"},
      {"'#' before a key that cannot match", "#One|" + kA + " \r\n",
       {{1, K::kBadKey}}, "key has a blank at its end; it can never match"},
      {"shadowed, same name", "One|" + kA + "\r\nTwo|" + kB + "\r\nOne|" + kA,
       {{3, K::kShadowed}}, "key is shadowed by line 1, which gives the same name"},
      {"shadowed, names differ", "One|" + kA + "\r\nOther|" + kA,
       {{2, K::kShadowed}}, "key is shadowed by line 1, which gives another name"},
      {"NUL cuts a line", "One|" + kA + "\0junk\r\nTwo|"s + kB,
       {{1, K::kNulCut}}, "NUL byte cuts the line short; the rest of it is ignored"},
      {"NUL begins a line", "One|" + kA + "\r\n\0Two|"s + kB + "\r\nThree|1\nFour|2",
       {{2, K::kNeverRead}},
       "line begins with NUL, which ends the reading: lines 2..4 are never read"},
      {"NUL begins the last line", "One|" + kA + "\r\n\0"s, {{2, K::kNeverRead}},
       "line begins with NUL, which ends the reading: line 2 is never read"},
      {"name neither UTF-8 nor GBK", "\xFF\xFF|" + kA + "\r\n", {{1, K::kBadName}},
       "name is neither UTF-8 nor GBK"},
  };
  for (const Case& c : cases) {
    const Checked checked = check_bytes(c.bytes);
    EXPECT_TRUE(checked.summary.error.ok()) << c.what;
    EXPECT_EQ(checked.found, c.found) << c.what << ": " << testing::PrintToString(checked.messages);
    // The clean row has no messages, and indexing an empty vector is undefined.
    if (!checked.messages.empty())
      EXPECT_EQ(checked.messages[0], c.message) << c.what;
    EXPECT_EQ(checked.summary.findings, c.found.size()) << c.what;
  }
}

TEST(SignatureCheck, KeysThatCanMatchPass) {
  // The third key is the shortest possible: five one-digit numbers and eight hex digits make 13
  // characters. The fourth has a minus sign before each number.
  for (const std::string key :
       {kA, kB, "1111100000000"s, "-1-2-3-4-5ABCDEF01"s}) {
    EXPECT_EQ(key_problem(key), "") << key;
  }
  // Several of these are long enough and fail on content alone: "11111error000" has exactly 13
  // characters. The one ending in '\r' shows that the line end must be removed before key_problem
  // is called.
  for (const std::string key :
       {""s, "-"s, "1111100000000-"s, "4256003008ERROR000"s, "42560030 08324661C"s,
        "4256003008324661C\r"s, "4256003008error00"s,
        // A failed checksum's text: an unreadable file gets no key now.
        "4256003008error000"s, "11111error000"s}) {
    EXPECT_NE(key_problem(key), "") << key;
  }
}

TEST(SignatureCheck, NamesInGbkAndUtf8Pass) {
  // Each name is valid in one encoding only. The first starts with 0xBB, which cannot begin a
  // UTF-8 character; the second has three bytes above 0x7F, which GBK, taking such bytes in pairs,
  // would leave with one over.
  const Checked checked =
      check_bytes("\xBB\xD2\xC9\xAB|" + kA + "\r\n\xE7\x81\xB0|" + kB + "\r\n");
  EXPECT_TRUE(checked.found.empty());
}

// One converter serves every name: a name cut short in the middle of a
// GBK character must not spoil the next one.
TEST(SignatureCheck, ABadGbkNameDoesNotSpoilTheNext) {
  // 0xBB alone is the first half of a pair. Were it still pending, the next name would be paired
  // one byte off and end in half a character. Dropping the first digit of kA gives a third
  // distinct key, so nothing is shadowed.
  const Checked checked = check_bytes("\xBB|" + kA + "\r\n\xBB\xD2\xC9\xAB|" + kB +
                                      "\r\n\xC9\xAB|" + kA.substr(1) + "\r\n");
  EXPECT_EQ(checked.found, (std::vector<Found>{{1, K::kBadName}}));
}

// Several kinds at once, in line order; empty lines and a UTF-8
// byte-order mark give nothing; the summary counts.
TEST(SignatureCheck, MixedDatabaseAndSummary) {
  const Checked checked = check_bytes(
      "\xEF\xBB\xBF" "One|" + kA + "\r\n" +      // 1
      "\r\n" +                                    // 2 empty
      kB + "\n" +                                 // 3 no bar
      "Two|" + kB + "\r" +                        // 4 shadowed by 3
      "Low|4256003008324661c\0cut\r\n"s +          // 5 cut, bad key
      "Again|" + kA + "\r\n" +                    // 6 shadowed by 1
      "\0never\r\nread\n"s);                       // 7..8 never read
  EXPECT_EQ(checked.found, (std::vector<Found>{{3, K::kNoBar},
                                               {4, K::kShadowed},
                                               {5, K::kNulCut},
                                               {5, K::kBadKey},
                                               {6, K::kShadowed},
                                               {7, K::kNeverRead}}));
  EXPECT_EQ(checked.messages[1], "key is shadowed by line 3, which gives another name");
  EXPECT_EQ(checked.summary.lines, 8u);
  // Four lines that are read have a bar: 1, 4, 5 and 6.
  EXPECT_EQ(checked.summary.signature_lines, 4u);
  EXPECT_EQ(checked.summary.distinct_keys, 3u);
  EXPECT_EQ(checked.summary.findings, 6u);
}

TEST(SignatureCheck, UnreadableOrUtf16FileIsAnError) {
  EXPECT_TRUE(check_bytes("\xFF\xFE" "O\0n\0e\0"s).summary.error.is_utf16_file());
  TempDir tmp;
  EXPECT_EQ(
      check_signature_file(tmp / "missing.txt", [](const Finding&) {}).error.code(),
      ENOENT);
}

// Past the table's first size, every key must still be told apart.
TEST(SignatureCheck, ManyKeysGrowTheTable) {
  std::string bytes;
  for (int i = 0; i < 20000; ++i)
    bytes += "N|" + std::to_string(100000 + i) + "ABCDEF01\r\n";
  bytes += "Late|100077ABCDEF01\r\n";
  const Checked checked = check_bytes(bytes);
  EXPECT_EQ(checked.found, (std::vector<Found>{{20001, K::kShadowed}}));
  EXPECT_EQ(checked.summary.distinct_keys, 20000u);
  EXPECT_EQ(checked.messages[0], "key is shadowed by line 78, which gives another name");
}

}  // namespace
}  // namespace varniskii
