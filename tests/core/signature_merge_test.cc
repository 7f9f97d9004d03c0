/*
 * Merges signature files in temporary directories and checks INTO's resulting bytes, or in one
 * test the names read back from it, along with the counts and held keys in MergeResult. Data runs
 * from byte strings through put_bytes to merge_signature_files, then back through read_bytes or
 * the signature reader. Successful merges come first; the later tests make a merge refuse its
 * input or fail while saving, then check that INTO kept its bytes and that no extra file stayed
 * behind. LineNames alone touches no file.
 */
#include "core/signature_merge.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "core/signature_file.h"
#include "tests/core/pe_builder.h"
#include "tests/core/test_files.h"

namespace varniskii {
namespace {

using namespace std::string_literals;  // "a\0b"s keeps the NUL
using test::names_in;
using test::put_bytes;
using test::read_bytes;
using test::TempDir;

// Keys are compared as text, so lines count as duplicates here only when they are built from the
// same constant.
const std::string kA = "4256003008324661C";
const std::string kB = "429700300FF41D912";
const std::string kC = "430030028287DD1";
const std::string kD = "1111100000000";

// The two parts of an AlreadyThere that the case table states. The defaulted comparison lets
// EXPECT_EQ compare whole vectors, order included.
struct Held {
  std::string key;
  std::string holder;
  bool operator==(const Held&) const = default;
};

// GoogleTest finds this through the argument's namespace and prints a failed comparison as text.
void PrintTo(const Held& h, std::ostream* os) { *os << h.key << " by " << h.holder; }

// Drops the line number, source path and in_into flag, which ReportsWhereEachKnownKeyCameFrom
// checks instead.
std::vector<Held> held_of(const MergeResult& result) {
  std::vector<Held> held;
  for (const AlreadyThere& a : result.already) held.push_back({a.key, a.holder});
  return held;
}

// A key belongs to the first line that has it, in INTO or in an earlier FROM line. With x holding
// kB from the first FROM file, y|kB in the second is left out and reported as held by x; z then
// takes kC, so w|kC is left out too.
TEST(SignatureMerge, AppendsTheNewLinesOfEachFromFile) {
  struct Case {
    const char* what;
    std::optional<std::string> into;  // nullopt: missing
    std::vector<std::string> from;
    // When set, it replaces the left part of each added line, so a path there is accepted that
    // would be refused without a name.
    std::optional<std::string> name;
    // Added lines end in CR LF even where INTO or FROM uses bare LF; bytes already in INTO are
    // kept, and at most a missing final line end is added.
    std::string result;
    // One entry for each FROM line left out. Keys repeated inside INTO itself are not reported.
    std::vector<Held> held;
  };
  // The byte-order mark is a literal of its own because a hex escape takes in every hex digit
  // after it, and the A of the name would be one. In that same case INTO's key has a trailing
  // space, so it differs from kA and the FROM line is added.
  const std::vector<Case> cases = {
      {"new keys in order, known ones left out",
       "A|" + kA + "\r\n",
       {"x|" + kB + "\r\ny|" + kA + "\r\nz|" + kC + "\r\n"},
       std::nullopt,
       "A|" + kA + "\r\nx|" + kB + "\r\nz|" + kC + "\r\n",
       {{kA, "A"}}},
      {"first line of a key in INTO holds it",
       "A|" + kA + "\r\nB|" + kA + "\r\n",
       {"x|" + kA},
       std::nullopt,
       "A|" + kA + "\r\nB|" + kA + "\r\n",
       {{kA, "A"}}},
      {"keys earlier in the FROM files count",
       "",
       {"x|" + kB + "\r\n", "y|" + kB + "\nz|" + kC + "\n" + "w|" + kC},
       std::nullopt,
       "x|" + kB + "\r\nz|" + kC + "\r\n",
       {{kB, "x"}, {kC, "z"}}},
      {"a name for every line, bar or none",
       "A|" + kA + "\r\n",
       {"/d/setup.exe|" + kB + "\r\n" + kC + "\r\n/d/a.exe|" + kA + "\r\n"},
       "Ask.Toolbar",
       "A|" + kA + "\r\nAsk.Toolbar|" + kB + "\r\nAsk.Toolbar|" + kC + "\r\n",
       {{kA, "A"}}},
      {"last INTO line without line end gets one",
       "A|" + kA,
       {"B|" + kB + "\r\n"},
       std::nullopt,
       "A|" + kA + "\r\nB|" + kB + "\r\n",
       {}},
      {"LF-only INTO kept as it is",
       "A|" + kA + "\nB|" + kB + "\n",
       {"C|" + kC + "\n"},
       std::nullopt,
       "A|" + kA + "\nB|" + kB + "\nC|" + kC + "\r\n",
       {}},
      {"byte-order mark and odd bytes of INTO kept",
       "\xEF\xBB\xBF" "A|" + kA + " \r\n\r\nno bar\r\r\n",
       {"A|" + kA + "\r\n"},
       std::nullopt,
       "\xEF\xBB\xBF" "A|" + kA + " \r\n\r\nno bar\r\r\nA|" + kA + "\r\n",
       {}},
      {"empty FROM lines skipped, bar-less lines kept",
       "",
       {"\r\n" + kA + "\r\n\r\n"},
       std::nullopt,
       kA + "\r\n",
       {}},
      {"missing INTO is created", std::nullopt, {"A|" + kA}, std::nullopt,
       "A|" + kA + "\r\n", {}},
      {"missing INTO, nothing to add: created empty", std::nullopt, {""},
       std::nullopt, "", {}},
      {"nothing new: INTO unchanged", "A|" + kA, {"B|" + kA}, std::nullopt,
       "A|" + kA, {{kA, "A"}}},
  };
  for (const Case& c : cases) {
    // A new directory for each case, so that a missing INTO is really missing and no earlier FROM
    // file is found.
    TempDir tmp;
    const std::string into = tmp / "graysoft.txt";
    if (c.into) put_bytes(into, *c.into);
    std::vector<std::string> from;
    // The order of this vector decides which FROM file holds a key that several contain.
    for (std::size_t i = 0; i < c.from.size(); ++i) {
      from.push_back(tmp / ("from" + std::to_string(i) + ".txt"));
      put_bytes(from.back(), c.from[i]);
    }
    const MergeResult result = merge_signature_files(into, from, c.name);
    EXPECT_TRUE(result.ok()) << c.what << ": " << result.error.text();
    EXPECT_EQ(read_bytes(into), c.result) << c.what;
    EXPECT_EQ(held_of(result), c.held) << c.what;
  }
}

TEST(SignatureMerge, ReportsWhereEachKnownKeyCameFrom) {
  TempDir tmp;
  put_bytes(tmp / "into.txt", "A|" + kA + "\r\n");
  put_bytes(tmp / "from.txt", "x|" + kB + "\r\ny|" + kA + "\r\nz|" + kB + "\r\n");
  const MergeResult result =
      merge_signature_files(tmp / "into.txt", {tmp / "from.txt"}, std::nullopt);
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result.added, 1u);
  // Fatal on mismatch, since the checks below index both entries.
  ASSERT_EQ(result.already.size(), 2u);
  EXPECT_EQ(result.already[0].line, 2u);
  EXPECT_TRUE(result.already[0].in_into);
  EXPECT_EQ(result.already[1].line, 3u);
  EXPECT_FALSE(result.already[1].in_into);
  EXPECT_EQ(result.already[1].from, tmp / "from.txt");
}

// An empty answer means the name is usable. A slash is allowed in a name given outright, though a
// name taken from a FROM line is refused for it.
TEST(SignatureMerge, LineNames) {
  for (const std::string name : {"Ask.Toolbar"s, " spaced "s, "\xBB\xD2"s, "a/b"s})
    EXPECT_EQ(line_name_problem(name), "") << name;
  for (const std::string name : {""s, "a|b"s, "a\rb"s, "a\nb"s, "a\0b"s})
    EXPECT_NE(line_name_problem(name), "") << testing::PrintToString(name);
}

// GBK names whose characters end in the byte "\\" or "|" (運 DF 5C, 東 96
// 7C) are names, not paths, and come back whole from the merged file.
TEST(SignatureMerge, GbkNamesWithSeparatorBytes) {
  TempDir tmp;
  const std::string into = tmp / "into.txt";
  put_bytes(into, "A|" + kA + "\r\n");
  const std::string sport = "\xDF\x5C\x84\xD3\xD6\xFA\xCA\xD6";  // 運動助手
  // The stored line is 96 7C B7 BD 7C and then the key. Cutting at the first 7C would leave the
  // name as the single byte 96.
  const std::string east = "\x96\x7C\xB7\xBD";                    // 東方
  put_bytes(tmp / "from.txt", sport + "|" + kB + "\r\n" + east + "|" + kC + "\r\n");
  const MergeResult result = merge_signature_files(into, {tmp / "from.txt"}, {});
  EXPECT_TRUE(result.ok()) << result.error.text();
  EXPECT_EQ(result.added, 2u);
  std::vector<std::string> names;
  read_signature_file(into, [&](const FileLine& line) {
    names.emplace_back(line_parts(line).left);
    return true;
  });
  EXPECT_EQ(names, (std::vector<std::string>{"A", sport, east}));
}

// Every refusal leaves INTO byte for byte as it was, and no file beside it.
TEST(SignatureMerge, RefusalsWriteNothing) {
  struct Case {
    const char* what;
    std::string into;
    std::string from;  // "" : the FROM file is missing
    std::optional<std::string> name;
    const char* error_part;
  };
  const std::vector<Case> cases = {
      {"a name still a path", "A|" + kA + "\r\n",
       "B|" + kB + "\r\n/d/setup.exe|" + kC + "\r\n", std::nullopt,
       "from.txt:2: name still looks like a path (it holds '/')"},
      {"a name still a Windows path", "A|" + kA + "\r\n",
       "C:\\d\\setup.exe|" + kC + "\r\n", std::nullopt,
       "from.txt:1: name still looks like a path (it holds '\\')"},
      // A GBK lead byte before '/' makes no character with it.
      {"a GBK path", "A|" + kA + "\r\n", "\xBB\xD2\xC9/setup.exe|" + kC + "\r\n",
       std::nullopt, "from.txt:1: name still looks like a path (it holds '/')"},
      {"a name holding a bar", "A|" + kA + "\r\n", "B|" + kB, "a|b", "'|'"},
      {"a name holding a line end", "A|" + kA + "\r\n", "B|" + kB, "a\nb",
       "line end"},
      {"a name holding NUL", "A|" + kA + "\r\n", "B|" + kB, "a\0b"s, "NUL"},
      {"an empty name", "A|" + kA + "\r\n", "B|" + kB, "", "empty"},
      {"a missing FROM", "A|" + kA + "\r\n", "", std::nullopt, "No such file"},
      {"a UTF-16 FROM", "A|" + kA + "\r\n", "\xFF\xFE" "B\0|\0"s, std::nullopt,
       "UTF-16"},
      {"a UTF-16 INTO", "\xFF\xFE" "A\0|\0"s, "B|" + kB, std::nullopt, "UTF-16"},
      {"an INTO whose reading ends early", "A|" + kA + "\r\n\0\r\nC|"s + kC,
       "B|" + kB, std::nullopt, "into.txt:2: line begins with NUL"},
  };
  for (const Case& c : cases) {
    TempDir tmp;
    const std::string into = tmp / "into.txt";
    put_bytes(into, c.into);
    if (!c.from.empty()) put_bytes(tmp / "from.txt", c.from);
    const MergeResult result = merge_signature_files(into, {tmp / "from.txt"}, c.name);
    EXPECT_NE(result.error.text().find(c.error_part), std::string::npos)
        << c.what << ": " << result.error.text();
    EXPECT_EQ(read_bytes(into), c.into) << c.what;
    // Only INTO and, where it was written, the FROM file may be there; a leftover temporary file
    // would raise the count.
    const auto names = names_in(tmp.path());
    EXPECT_EQ(names.size(), c.from.empty() ? 1u : 2u) << c.what;
  }
}

// File-size limits and permission bits are POSIX's.
#ifndef _WIN32
TEST(SignatureMerge, FailedSaveLeavesIntoByteIdentical) {
  TempDir tmp;
  const std::string into = tmp / "graysoft.txt";
  std::string earlier;
  // The 50 lines come to 1390 bytes: ten of 27 and forty of 28. The limit below is then 1380,
  // short of the 1421 bytes that the merged file needs.
  for (int i = 0; i < 50; ++i) earlier += "Known." + std::to_string(i) + "|" + kA + "\r\n";
  put_bytes(into, earlier);
  // Set explicitly, so that the final check compares against a known mode and not one that depends
  // on the umask.
  ASSERT_EQ(::chmod(into.c_str(), 0640), 0);
  put_bytes(tmp / "new.txt", "/d/setup.exe|" + kB + "\r\n");
  MergeResult result;
  {
    // Room for the temporary file's start only.
    test::FileSizeLimit limit(earlier.size() - 10);
    result = merge_signature_files(into, {tmp / "new.txt"}, "Ask.Toolbar");
  }
  EXPECT_NE(result.error.text().find("cannot write"), std::string::npos)
      << result.error.text();
  // The old content must survive whole, which writing over INTO in place could not promise once
  // the limit struck.
  EXPECT_EQ(read_bytes(into), earlier);
  EXPECT_EQ(names_in(tmp.path()), (std::vector<std::string>{"graysoft.txt", "new.txt"}));

  // The same merge with room succeeds and keeps the permissions.
  result = merge_signature_files(into, {tmp / "new.txt"}, "Ask.Toolbar");
  ASSERT_TRUE(result.ok()) << result.error.text();
  EXPECT_EQ(read_bytes(into), earlier + "Ask.Toolbar|" + kB + "\r\n");
  struct stat st;
  ASSERT_EQ(::stat(into.c_str(), &st), 0);
  // The mask drops the file-type bits that st_mode also carries.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}
#endif

}  // namespace
}  // namespace varniskii
