#include "core/matcher.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "core/signature_file.h"
#include "core/stop_flag.h"
#include "tests/core/pe_builder.h"

namespace varniskii {
namespace {

using test::TempDir;
using Row = std::pair<std::string, std::string>;  // path, grayware name
using Rows = std::vector<Row>;

// Two keys as the walk makes them: uppercase hex at the end.
const std::string kA = "4256003008324661C";
const std::string kB = "429700300FF41D912";

class QuietHost : public Host {};

Rows run_match(const std::vector<SignatureLine>& collected,
               const StringList& database) {
  QuietHost host;
  Rows rows;
  const bool complete =
      match(collected, database, host,
            [&rows](const SignatureLine& line, const std::string& name) {
              rows.emplace_back(line.left, name);
            });
  EXPECT_TRUE(complete);
  return rows;
}

struct MatchCase {
  const char* what;
  std::vector<SignatureLine> collected;
  StringList database;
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
  QuietHost host;
  Rows rows;
  EXPECT_FALSE(match({{"/d/a.exe", kA}}, {"One|" + kA}, host,
                     [&rows](const SignatureLine& line, const std::string& n) {
                       rows.emplace_back(line.left, n);
                     }));
  EXPECT_TRUE(rows.empty());
}

TEST_F(Matching, StopFlagIsCheckedBeforeEachCollectedLine) {
  std::vector<SignatureLine> collected;
  for (int i = 0; i < 10; ++i)
    collected.push_back({"/d/" + std::to_string(i), kA});
  QuietHost host;
  Rows rows;
  // A nested Stop click while the second row is being shown.
  EXPECT_FALSE(match(collected, {"One|" + kA}, host,
                     [&rows](const SignatureLine& line, const std::string& n) {
                       rows.emplace_back(line.left, n);
                       if (rows.size() == 2) stop_flag = 1;
                     }));
  EXPECT_EQ(rows, (Rows{{"/d/0", "One"}, {"/d/1", "One"}}));
}

// Both commands stream the database file through a Matcher; the file
// loaded into a list and matched from there must give the same rows.
TEST_F(Matching, StreamedFileAndLoadedListAgree) {
  std::vector<SignatureLine> collected;
  StringList database;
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
  TempDir tmp;
  const std::string path = tmp / "graysoft.txt";
  ASSERT_EQ(save_signature_file(database, path), 0);

  StringList loaded;
  ASSERT_EQ(load_signature_file(path, loaded), 0);
  const Rows from_list = run_match(collected, loaded);

  QuietHost host;
  Matcher matcher(collected);
  ASSERT_EQ(matcher.offer_file(path, host), 0);
  Rows from_file;
  EXPECT_TRUE(matcher.emit(
      host, [&](const SignatureLine& line, const std::string& name) {
        from_file.emplace_back(line.left, name);
      }));
  EXPECT_FALSE(from_list.empty());
  EXPECT_EQ(from_file, from_list);
}

TEST_F(Matching, SeveralFilesReadInOrderAsOneList) {
  TempDir tmp;
  ASSERT_EQ(save_signature_file({"First|" + kA}, tmp / "one.txt"), 0);
  ASSERT_EQ(
      save_signature_file({"Second|" + kA, "Other|" + kB}, tmp / "two.txt"), 0);
  const std::vector<SignatureLine> collected = {{"/d/a", kA}, {"/d/b", kB}};
  QuietHost host;
  Matcher matcher(collected);
  ASSERT_EQ(matcher.offer_file(tmp / "one.txt", host), 0);
  EXPECT_EQ(matcher.offer_file(tmp / "missing.txt", host), ENOENT);
  ASSERT_EQ(matcher.offer_file(tmp / "two.txt", host), 0);
  Rows rows;
  matcher.emit(host, [&](const SignatureLine& line, const std::string& name) {
    rows.emplace_back(line.left, name);
  });
  EXPECT_EQ(rows, (Rows{{"/d/a", "First"}, {"/d/b", "Other"}}));
}

}  // namespace
}  // namespace varniskii
