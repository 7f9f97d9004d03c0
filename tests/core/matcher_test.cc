#include "core/matcher.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "core/stop_flag.h"
#include "tests/core/pe_builder.h"
#include "tests/core/test_files.h"

namespace varniskii {
namespace {

using test::TempDir;
using Row = std::pair<std::string, std::string>;  // path, grayware name
using Rows = std::vector<Row>;

// Two keys as the walk makes them: uppercase hex at the end.
const std::string kA = "4256003008324661C";
const std::string kB = "429700300FF41D912";

using Lines = std::vector<std::string>;

class QuietHost : public Host {};

// A database file holding lines, each ended by CR LF.
std::string database_file(const TempDir& tmp, const Lines& lines) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\r\n";
  const std::string path = tmp / "graysoft.txt";
  test::put_bytes(path, bytes);
  return path;
}

// Matches as the window and the scan command do: the file streamed
// through a Matcher, then the rows. False if the stop flag ended it.
bool match_file(const std::vector<SignatureLine>& collected,
                const std::string& path, Rows& rows) {
  QuietHost host;
  Matcher matcher(collected);
  EXPECT_TRUE(matcher.offer_file(path, host).ok());
  return matcher.emit(host, [&rows](const SignatureLine& line,
                                     const std::string& name, TextEncoding) {
    rows.emplace_back(line.left, name);
  });
}

Rows run_match(const std::vector<SignatureLine>& collected, const Lines& database) {
  TempDir tmp;
  Rows rows;
  EXPECT_TRUE(match_file(collected, database_file(tmp, database), rows));
  return rows;
}

struct MatchCase {
  const char* what;
  std::vector<SignatureLine> collected;
  Lines database;
  Rows rows;
};

class Matching : public ::testing::Test {
 protected:
  void SetUp() override { stop_flag = 0; }
  void TearDown() override { stop_flag = 0; }
};

TEST_F(Matching, Rules) {
  const std::vector<MatchCase> cases = {
      {"first of two equal keys wins",
       {{"/d/a.exe", kA}},
       {"First|" + kA, "Second|" + kA},
       {{"/d/a.exe", "First"}}},
      // With a key still unresolved the whole database is read.
      {"first of two equal keys wins, reading on",
       {{"/d/a.exe", kA}, {"/d/b.exe", kB}},
       {"First|" + kA, "Second|" + kA},
       {{"/d/a.exe", "First"}}},
      {"trailing blank never matches",
       {{"/d/a.exe", kA}},
       {"Blank|" + kA + " "},
       {}},
      {"leading blank never matches", {{"/d/a.exe", kA}}, {"Blank| " + kA}, {}},
      {"lowercase hex never matches",
       {{"/d/a.exe", kA}},
       {"Lower|4256003008324661c"},
       {}},
      {"blanks around a name stay part of it",
       {{"/d/a.exe", kA}},
       {"  Spaced Name |" + kA},
       {{"/d/a.exe", "  Spaced Name "}}},
      {"line without bar is a key with an empty name",
       {{"/d/a.exe", kA}},
       {kA},
       {{"/d/a.exe", ""}}},
      {"name with bar is cut at the first bar",
       {{"/d/a.exe", kA}},
       {"Ad|ware|" + kA},
       {}},
      {"the rest after the first bar is the key",
       {{"/d/odd", "ware|" + kA}},
       {"Ad|ware|" + kA},
       {{"/d/odd", "Ad"}}},
      {"rows in collection order, one signature hit many times",
       {{"/d/1", kB}, {"/d/2", kA}, {"/d/3", kB}, {"/d/4", "0"}},
       {"One|" + kA, "Two|" + kB},
       {{"/d/1", "Two"}, {"/d/2", "One"}, {"/d/3", "Two"}}},
      {"a path holding a bar keeps its own key",
       {{"/d/a|b/c.exe", kA}},
       {"Found|" + kA, "b/c.exe|other"},
       {{"/d/a|b/c.exe", "Found"}}},
      {"empty database", {{"/d/a.exe", kA}}, {}, {}},
      {"nothing collected", {}, {"One|" + kA}, {}},
      {"empty lines match nothing",
       {{"/d/a.exe", kA}},
       {"", "|", "One|" + kA},
       {{"/d/a.exe", "One"}}},
  };
  for (const MatchCase& c : cases)
    EXPECT_EQ(run_match(c.collected, c.database), c.rows) << c.what;
}

TEST_F(Matching, StopFlagSetBeforehandGivesNoRows) {
  stop_flag = 1;
  TempDir tmp;
  Rows rows;
  EXPECT_FALSE(
      match_file({{"/d/a.exe", kA}}, database_file(tmp, {"One|" + kA}), rows));
  EXPECT_TRUE(rows.empty());
}

TEST_F(Matching, StopFlagIsCheckedBeforeEachCollectedLine) {
  std::vector<SignatureLine> collected;
  for (int i = 0; i < 10; ++i)
    collected.push_back({"/d/" + std::to_string(i), kA});
  TempDir tmp;
  QuietHost host;
  Matcher matcher(collected);
  ASSERT_TRUE(matcher.offer_file(database_file(tmp, {"One|" + kA}), host).ok());
  Rows rows;
  // A nested Stop click while the second row is being shown.
  EXPECT_FALSE(matcher.emit(host, [&rows](const SignatureLine& line,
                                          const std::string& n, TextEncoding) {
    rows.emplace_back(line.left, n);
    if (rows.size() == 2) stop_flag = 1;
  }));
  EXPECT_EQ(rows, (Rows{{"/d/0", "One"}, {"/d/1", "One"}}));
}

// Rows can be slow to show (a window's list), so the host gets a pump
// before every row, however many there are, and decides the rate itself.
// A Stop clicked in a pump (nested in it) ends the rows right there.
TEST_F(Matching, HostIsPumpedBeforeEveryRowAndStopEndsRowsThere) {
  struct PumpLog : Host {
    const Rows* rows = nullptr;
    std::vector<std::size_t> rows_at_pump;
    void process_events() override {
      rows_at_pump.push_back(rows->size());
      if (rows->size() == 2500) stop_flag = 1;
    }
  };
  std::vector<SignatureLine> collected;
  for (int i = 0; i < 4000; ++i)
    collected.push_back({"/d/" + std::to_string(i), i % 3 ? kA : kB});
  TempDir tmp;
  QuietHost quiet;
  Matcher matcher(collected);
  ASSERT_TRUE(matcher.offer_file(database_file(tmp, {"One|" + kA}), quiet).ok());
  Rows rows;
  PumpLog host;
  host.rows = &rows;
  EXPECT_FALSE(matcher.emit(host, [&rows](const SignatureLine& line,
                                          const std::string& n, TextEncoding) {
    rows.emplace_back(line.left, n);
  }));
  // Lines with kB find no name: they are pumped before, but add no row.
  std::vector<std::size_t> expected;
  for (int i = 0; i < 4000 && (expected.empty() || expected.back() < 2500); ++i)
    expected.push_back(static_cast<std::size_t>(i - (i + 2) / 3));
  EXPECT_EQ(host.rows_at_pump, expected);
  EXPECT_EQ(rows.size(), 2500u);
  EXPECT_EQ(rows.back(), (Row{"/d/3749", "One"}));
}

// The matcher indexes the collected keys and filters by hash; whatever it
// does, its rows must be those of the plain rule: for each collected line,
// the first database line with an equal key.
TEST_F(Matching, IndexedMatchGivesThePlainRule) {
  std::vector<SignatureLine> collected;
  Lines database;
  for (int i = 0; i < 300; ++i) {
    const std::string key =
        std::to_string(1000 + i % 97) + "ABCDEF" + std::to_string(i % 7);
    collected.push_back({"/d/f" + std::to_string(i) + ".exe", key});
    if (i % 3 == 0) database.push_back("Name" + std::to_string(i) + "|" + key);
    if (i % 5 == 0) database.push_back("Late" + std::to_string(i) + "|" + key);
    if (i % 11 == 0) database.push_back(key);
    if (i % 13 == 0) database.push_back("Blank|" + key + " ");
    if (i % 17 == 0) database.push_back("");
  }
  Rows plain;
  for (const SignatureLine& c : collected) {
    for (const std::string& s : database) {
      const auto bar = s.find('|');
      const std::string key = bar == std::string::npos ? s : s.substr(bar + 1);
      if (key == c.key) {
        plain.emplace_back(c.left, bar == std::string::npos ? "" : s.substr(0, bar));
        break;
      }
    }
  }
  EXPECT_FALSE(plain.empty());
  EXPECT_EQ(run_match(collected, database), plain);
}

// A database written on Linux (LF) or by Notepad (UTF-8 with a byte-order
// mark) finds what the same lines with CR LF find.
TEST_F(Matching, LineEndsAndByteOrderMarkDoNotChangeTheRows) {
  const std::vector<SignatureLine> collected = {{"/d/a", kA}, {"/d/b", kB}};
  const Rows rows = {{"/d/a", "One"}, {"/d/b", "Two"}};
  const std::string lines = "One|" + kA + "\r\nTwo|" + kB + "\r\n";
  TempDir tmp;
  for (const std::string& bytes :
       {lines, "One|" + kA + "\nTwo|" + kB + "\n",
        "One|" + kA + "\rTwo|" + kB, "\xEF\xBB\xBF" + lines}) {
    const std::string path = tmp / "db.txt";
    test::put_bytes(path, bytes);
    Rows got;
    EXPECT_TRUE(match_file(collected, path, got));
    EXPECT_EQ(got, rows) << testing::PrintToString(bytes);
  }
}

TEST_F(Matching, Utf16DatabaseIsRefused) {
  TempDir tmp;
  const std::string path = tmp / "db.txt";
  test::put_bytes(path, std::string("\xFF\xFEO\0n\0e\0|\0", 10));
  QuietHost host;
  const std::vector<SignatureLine> collected = {{"/d/a", kA}};
  Matcher matcher(collected);
  EXPECT_TRUE(matcher.offer_file(path, host).error.is_utf16_file());
}

TEST_F(Matching, SeveralFilesReadInOrderAsOneList) {
  TempDir tmp;
  test::put_bytes(tmp / "one.txt", "First|" + kA + "\r\n");
  test::put_bytes(tmp / "two.txt", "Second|" + kA + "\r\nOther|" + kB + "\r\n");
  const std::vector<SignatureLine> collected = {{"/d/a", kA}, {"/d/b", kB}};
  QuietHost host;
  Matcher matcher(collected);
  ASSERT_TRUE(matcher.offer_file(tmp / "one.txt", host).ok());
  EXPECT_EQ(matcher.offer_file(tmp / "missing.txt", host).error.code(), ENOENT);
  ASSERT_TRUE(matcher.offer_file(tmp / "two.txt", host).ok());
  Rows rows;
  matcher.emit(host, [&](const SignatureLine& line, const std::string& name,
                          TextEncoding) { rows.emplace_back(line.left, name); });
  EXPECT_EQ(rows, (Rows{{"/d/a", "First"}, {"/d/b", "Other"}}));
}

TEST_F(Matching, ReadingUntilABarGoesOnPastTheLastNameFound) {
  // Every key has its name after the first line, which holds no "|"; the
  // caller that warns of files without one reads on to the first bar.
  const std::vector<SignatureLine> one = {{"/d/a", kA}};
  const std::vector<SignatureLine> none;
  struct Case {
    const char* what;
    const std::vector<SignatureLine>& collected;
    Lines database;
    bool until_bar;
    std::uint64_t lines, lines_with_bar;
  } cases[] = {
      {"bare key, stops there", one, {kA, "Name|" + kA, "x|y"}, false, 1, 0},
      {"bare key, on to the bar", one, {kA, "Name|" + kA, "x|y"}, true, 2, 1},
      {"nothing collected, on to the bar", none, {"a", "b", "N|K", "x|y"}, true, 3, 1},
      {"no bar at all, to the end", none, {"a", "b", "c"}, true, 3, 0},
      {"name found after the bar", one, {"N|K", "x", "Name|" + kA, "y"}, true, 3, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    QuietHost host;
    Matcher matcher(c.collected);
    const ReadSummary read =
        matcher.offer_file(database_file(tmp, c.database), host, {c.until_bar});
    EXPECT_TRUE(read.ok());
    EXPECT_EQ(read.lines, c.lines);
    EXPECT_EQ(read.lines_with_bar, c.lines_with_bar);
    Rows rows;
    matcher.emit_found([&](const SignatureLine& line, const std::string& name,
                           TextEncoding) { rows.emplace_back(line.left, name); });
    const Rows want = c.collected.empty()
                          ? Rows()
                          : Rows{{"/d/a", c.database[0] == kA ? "" : "Name"}};
    EXPECT_EQ(rows, want);
  }
}

// Each name comes with its file's encoding, decided over the whole file:
// a line that is no UTF-8 after the matched one still makes 小说 (D0 A1
// CB B5, also valid UTF-8) read as GBK, so the reading goes on past the
// last key found while a found name is not ASCII and the file could still
// turn out GBK; with ASCII names it stops at the last key found.
TEST_F(Matching, NamesComeWithTheirWholeFilesEncoding) {
  constexpr auto kUtf8 = TextEncoding::kUtf8;
  constexpr auto kCodePage = TextEncoding::kCodePage;
  const std::string novel = "\xD0\xA1\xCB\xB5";  // GBK, valid UTF-8
  const std::string gray = "\xBB\xD2\xC9\xAB";   // GBK, no UTF-8
  struct Case {
    const char* what;
    std::vector<std::string> files;  // each file's bytes
    std::vector<TextEncoding> encodings;  // of the rows for kA, then kB
    std::vector<std::uint64_t> lines_read;  // of each file
  };
  const std::string tail = "Other|1\r\nMore|2\r\n";
  const Case cases[] = {
      {"GBK line after the match", {novel + "|" + kA + "\r\n" + tail + gray + "|3\r\n" + "Last|4\r\n"},
       {kCodePage}, {4}},
      {"UTF-8 throughout: read to the end", {novel + "|" + kA + "\r\n" + tail},
       {kUtf8}, {3}},
      {"ASCII name: stops at the match", {"One|" + kA + "\r\n" + tail + gray + "|3\r\n"},
       {kUtf8}, {1}},
      {"a byte-order mark settles it at once",
       {"\xEF\xBB\xBF" + novel + "|" + kA + "\r\n" + tail + gray + "|3\r\n"},
       {kUtf8}, {1}},
      {"each file its own",
       {gray + "|" + kA + "\r\n", tail + novel + "|" + kB + "\r\n"},
       {kCodePage, kUtf8}, {1, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    std::vector<SignatureLine> collected = {{"/d/a", kA}};
    if (c.files.size() > 1) collected.push_back({"/d/b", kB});
    QuietHost host;
    Matcher matcher(collected);
    for (std::size_t i = 0; i < c.files.size(); ++i) {
      const std::string path = tmp / ("db" + std::to_string(i) + ".txt");
      test::put_bytes(path, c.files[i]);
      EXPECT_EQ(matcher.offer_file(path, host).lines, c.lines_read[i]) << i;
    }
    std::vector<TextEncoding> encodings;
    matcher.emit(host, [&](const SignatureLine&, const std::string&,
                           TextEncoding encoding) { encodings.push_back(encoding); });
    EXPECT_EQ(encodings, c.encodings);
  }
}

}  // namespace
}  // namespace varniskii
