// varniskii-cli db check and db merge, and sign --name, run as the real
// program: exact finding lines, the sign-merge-scan round trip, refusals
// that write nothing, a merge whose save fails.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/cli/cli_runner.h"
#include "tests/core/pe_builder.h"
#include "tests/core/test_files.h"

namespace varniskii {
namespace {

using test::CliResult;
using test::CliRun;
using test::names_in;
using test::output_lines;
using test::PeBuilder;
using test::put_bytes;
using test::read_bytes;
using test::run_cli;
using test::TempDir;
using test::write_file;
using namespace std::string_literals;  // "a\0b"s keeps the NUL

// Keys as the walk makes them.
const std::string kA = "4256003008324661C";
const std::string kB = "429700300FF41D912";

class DbCommands : public ::testing::Test {
 protected:
  std::string file(const std::string& name, const std::string& bytes) {
    const std::string path = tmp / name;
    put_bytes(path, bytes);
    return path;
  }
  TempDir tmp;
};

// One small database per kind of finding; the output is the finding lines
// exactly, and the exit status says whether there were any.
TEST_F(DbCommands, CheckPrintsEachKindOfFinding) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> findings;  // after "NAME:"
  };
  const std::vector<Case> cases = {
      {"clean.txt", "One|" + kA + "\r\nTwo|" + kB + "\n", {}},
      {"blank.txt", "One|" + kA + " \r\n",
       {"1: key has a blank at its end; it can never match"}},
      {"lower.txt", "Two|" + kB + "\r\nOne|4256003008324661c\r\n",
       {"2: key has lowercase hex digit 'c'; keys use uppercase, so it can "
        "never match"}},
      {"short.txt", "One|1234\r\n",
       {"1: key has 4 characters, fewer than the shortest key (13); it can "
        "never match"}},
      {"nobar.txt", kA + "\r\n",
       {"1: no '|' in the line; it matches with an empty name"}},
      {"shadow.txt", "One|" + kA + "\r\nTwo|" + kB + "\r\nOther|" + kA + "\r\n",
       {"3: key is shadowed by line 1, which gives another name"}},
      // Not "nul.txt": on Windows that names the NUL device.
      {"cut.txt", "One|" + kA + "\0junk\r\n"s,
       {"1: NUL byte cuts the line short; the rest of it is ignored"}},
      {"unread.txt", "One|" + kA + "\r\n\0Two|"s + kB + "\r\nThree|" + kB,
       {"2: line begins with NUL, which ends the reading: lines 2..3 are "
        "never read"}},
      {"name.txt", "\xFF\xFF|" + kA + "\r\n", {"1: name is neither UTF-8 nor GBK"}},
      // Control bytes in a message are shown as "?", like names.
      {"control.txt", "One|42560030\x1B" "08324661C\r\n",
       {"1: key has \\x1B, which no key holds; it can never match"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = file(c.name, c.bytes);
    const CliResult r = run_cli({{"db", "check", path}});
    std::vector<std::string> expected;
    for (const std::string& f : c.findings) expected.push_back(path + ":" + f);
    EXPECT_EQ(output_lines(r.out), expected);
    EXPECT_EQ(r.exit_code, c.findings.empty() ? 0 : 1) << r.err;
  }
}

TEST_F(DbCommands, CheckSummarisesEachFileAndGoesOnAfterAnError) {
  const std::string good = file("good.txt", "One|" + kA + "\r\n\r\nTwo|" + kB +
                                                "\r\n" + kA + "\r\nOne|" + kA);
  const std::string missing = tmp / "missing.txt";
  const std::string wide = file("wide.txt", "\xFF\xFEO\0n\0e\0|\0"s);
  const CliResult r = run_cli({{"db", "check", missing, good, wide}});
  // Findings win over the files that could not be read, as grayware does
  // for scan; the unreadable ones are still named.
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(output_lines(r.out),
            (std::vector<std::string>{
                good + ":4: no '|' in the line; it matches with an empty name",
                good + ":4: key is shadowed by line 1, which gives another name",
                good + ":5: key is shadowed by line 1, which gives the same name",
            }));
  EXPECT_EQ(output_lines(r.err),
            (std::vector<std::string>{
                "varniskii-cli: db check: cannot read " + missing +
                    ": No such file or directory",
                good + ": 5 lines, 3 signature lines, 2 distinct keys, 3 findings",
                "varniskii-cli: db check: cannot read " + wide +
                    ": UTF-16 database: save it as UTF-8 or ANSI",
            }));
}

// A path as a JSON string holds it: only Windows paths have backslashes.
std::string json_string(const std::string& path) {
  std::string quoted = "\"";
  for (char c : path) quoted += c == '\\' ? std::string("\\\\") : std::string(1, c);
  return quoted + "\"";
}

TEST_F(DbCommands, CheckJsonGivesOneObjectALine) {
#ifdef _WIN32
  // Names are Unicode here: a GBK name cannot be made, the character can.
  const std::string stored = "\xE7\x81\xB0.txt";
  const std::string name = json_string(tmp.path() + "/" + stored);
#else
  // A GBK file name comes back exactly: its bytes, escaped.
  const std::string stored = "\xBB\xD2.txt";
  const std::string name = "\"" + tmp.path() + "/\\udcbb\\udcd2.txt\"";
#endif
  const std::string path =
      file(stored, "One|" + kA + "\r\n\"Q\"|" + kA + " \r\n");
  const CliResult r = run_cli({{"db", "check", "--json", path}});
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_EQ(output_lines(r.out),
            (std::vector<std::string>{
                "{\"file\":" + name +
                    ",\"line\":2,\"kind\":\"key\",\"message\":\"key has a "
                    "blank at its end; it can never match\"}",
                "{\"summary\":{\"file\":" + name +
                    ",\"lines\":2,\"signature_lines\":2,\"distinct_keys\":2,"
                    "\"findings\":1}}",
            }));
}

// A folder of one product's files: sign it, merge its lines under one
// name, and the scan finds every file with that name.
class MergeRoundTrip : public DbCommands {
 protected:
  MergeRoundTrip() {
    std::filesystem::create_directories(tree / "sub");
    for (const char* name : {"a.exe", "sub/b.dll", "sub/c.exe"})
      paths.push_back(write_file(
          test::walked_path(tree.path(), name), PeBuilder().entry_point(0x200).size(700 + 50 * paths.size()).build()));
  }
  std::string sign_lines(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args{"sign", tree.path(), "-q", "-o", signed_path};
    args.insert(args.end(), extra.begin(), extra.end());
    const CliResult r = run_cli({args});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return read_bytes(signed_path);
  }
  TempDir tree;
  std::vector<std::string> paths;
  const std::string signed_path = tmp / "signed.txt";
};

TEST_F(MergeRoundTrip, SignedLinesMergedWithANameAreFound) {
  sign_lines();
  // No line end after the last line: merge adds one before its own lines.
  const std::string earlier = "Old.Thing|" + kA;
  const std::string db = file("graysoft.txt", earlier);
  CliResult r = run_cli({{"db", "merge", db, signed_path, "--name", "Adware.X"}});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "3 lines added to " + db + ", 0 already there\n");
  const std::string merged = read_bytes(db);
  EXPECT_EQ(merged.substr(0, earlier.size() + 2), earlier + "\r\n");

  r = run_cli({{"scan", tree.path(), "-q", "-d", db}});
  EXPECT_EQ(r.exit_code, 1) << r.err;
  std::vector<std::string> found = output_lines(r.out);
  std::sort(found.begin(), found.end());
  std::vector<std::string> expected;
  for (const std::string& p : paths) expected.push_back(p + ": Adware.X FOUND");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(found, expected);

  // Again: every key is there now, nothing is written.
  r = run_cli({{"db", "merge", db, signed_path, "--name", "Other", "--verbose"}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(read_bytes(db), merged);
  EXPECT_EQ(r.err, "0 lines added to " + db + ", 3 already there\n");
  EXPECT_EQ(output_lines(r.out).size(), 3u) << r.out;
  EXPECT_NE(r.out.find(signed_path + ":1: key "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("is already there, held by \"Adware.X\"\n"),
            std::string::npos)
      << r.out;
}

TEST_F(MergeRoundTrip, SignWithANameWritesReadyLines) {
  const std::string with_paths = sign_lines();
#ifdef _WIN32
  // Arguments are Unicode here; the file holds the name in the ANSI code
  // page, GBK under 936.
  if (::GetACP() != 936) GTEST_SKIP() << "ANSI code page " << ::GetACP();
  const std::string given = "\xE7\x81\xB0 Toolbar";
#else
  const std::string given = "\xBB\xD2 Toolbar";
#endif
  const std::string named = sign_lines({"--name", given});
  // The same lines in the same order, the path replaced by the name.
  std::string expected;
  for (std::size_t at = 0, end; (end = with_paths.find("\r\n", at)) != std::string::npos;
       at = end + 2) {
    const std::string line = with_paths.substr(at, end - at);
    expected += "\xBB\xD2 Toolbar" + line.substr(line.find('|')) + "\r\n";
  }
  EXPECT_EQ(named, expected);
  EXPECT_EQ(std::count(named.begin(), named.end(), '\n'), 3);
}

TEST_F(MergeRoundTrip, VerboseNamesTheHolderOfEachKnownKey) {
  const std::string db = file("graysoft.txt", "Known|" + kA + "\r\n");
  const std::string from = file("new.txt", "New|" + kB + "\r\nAgain|" + kA +
                                               "\r\nTwice|" + kB + "\r\n");
  const CliResult r = run_cli({{"db", "merge", "-v", db, from}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(output_lines(r.out),
            (std::vector<std::string>{
                from + ":2: key " + kA + " is already there, held by \"Known\"",
                from + ":3: key " + kB +
                    " is already there, held by \"New\" by an earlier line to "
                    "be added",
            }));
  EXPECT_EQ(read_bytes(db), "Known|" + kA + "\r\nNew|" + kB + "\r\n");
}

// A holder's name reads in its own file's encoding, decided over that
// whole file: 小说 in GBK (D0 A1 CB B5) is also valid UTF-8, but each file
// holds a line that is no UTF-8 (灰色 in GBK) after it.
TEST_F(MergeRoundTrip, VerboseShowsHoldersInTheirFilesEncoding) {
#ifdef _WIN32
  if (::GetACP() != 936) GTEST_SKIP() << "ANSI code page " << ::GetACP();
#endif
  const std::string novel = "\xD0\xA1\xCB\xB5";
  const std::string gray = "\xBB\xD2\xC9\xAB";
  const std::string db = file("graysoft.txt", novel + "|" + kA + "\r\n" + gray +
                                                  "|1234567890ABC\r\n");
  const std::string from =
      file("new.txt", novel + "|" + kB + "\r\nAgain|" + kA + "\r\nTwice|" + kB +
                          "\r\n" + gray + "|99999999999ABC\r\n");
  const CliResult r = run_cli({{"db", "merge", "-v", db, from}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const std::string shown = "\xE5\xB0\x8F\xE8\xAF\xB4";  // 小说
  EXPECT_EQ(output_lines(r.out),
            (std::vector<std::string>{
                from + ":2: key " + kA + " is already there, held by \"" +
                    shown + "\"",
                from + ":3: key " + kB + " is already there, held by \"" +
                    shown + "\" by an earlier line to be added",
            }));
}

// Each refusal says why, exits 2 and writes nothing.
TEST_F(MergeRoundTrip, RefusalsWriteNothing) {
  sign_lines();
  const std::string earlier = "Old|" + kA + "\r\n";
  const std::string db = file("graysoft.txt", earlier);
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"db", "merge", db, signed_path},
       "db merge: " + signed_path + ":1: name still looks like a path"},
      {{"db", "merge", db, signed_path, "--name", "A|B"},
       "db merge: --name refused: name holds '|'"},
      {{"db", "merge", db, signed_path, "--name", "A\nB"},
       "db merge: --name refused: name holds a line end"},
      {{"db", "merge", db, signed_path, "--name", "A\rB"},
       "db merge: --name refused: name holds a line end"},
      {{"db", "merge", db, signed_path, "--name", ""},
       "db merge: --name refused: name is empty"},
      {{"db", "merge", db, tmp / "missing.txt", "--name", "X"},
       "db merge: " + tmp / "missing.txt" + ": No such file or directory"},
      {{"sign", tree.path(), "-o", tmp / "new.txt", "--name", "A|B"},
       "sign: --name refused: name holds '|'"},
      {{"db", "merge", db}, "db merge: give INTO and at least one FROM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const CliResult r = run_cli({c.args});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("varniskii-cli: " + c.message, 0), 0u) << r.err;
    EXPECT_EQ(read_bytes(db), earlier);
    EXPECT_EQ(names_in(tmp.path()),
              (std::vector<std::string>{"graysoft.txt", "signed.txt"}));
  }
}

#ifndef _WIN32  // /bin/sh starts the runs together
// Merges into one INTO at the same time, each adding a key of its own:
// every run that says it added its line must leave that line in INTO,
// whether INTO was there first or not.
TEST_F(DbCommands, ConcurrentMergesKeepEveryLine) {
  constexpr int kRuns = 12;
  const std::string into = tmp / "graysoft.txt";
  std::string script = "s=0; pids=; for i in";
  for (int i = 0; i < kRuns; ++i) script += " " + std::to_string(i);
  script += "; do " + test::program_in_shell() + " db merge '" + into +
            "' '" + tmp.path() + "'/from$i.txt --name N$i & pids=\"$pids $!\"; "
            "done; for p in $pids; do wait $p || s=1; done; exit $s";
  for (const char* round : {"first", "second"}) {
    SCOPED_TRACE(round);
    for (int i = 0; i < kRuns; ++i)
      file("from" + std::to_string(i) + ".txt",
           "X|" + std::string(round) + std::to_string(i) + "\r\n");
    const CliResult r = run_cli({{"-c", script}, "/bin/sh"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const std::vector<std::string> said = output_lines(r.err);
    EXPECT_EQ(std::count(said.begin(), said.end(),
                         "1 lines added to " + into + ", 0 already there"),
              kRuns)
        << r.err;
    const std::string merged = read_bytes(into);
    std::vector<int> lost;
    for (int i = 0; i < kRuns; ++i)
      if (merged.find("N" + std::to_string(i) + "|" + round +
                      std::to_string(i) + "\r\n") == std::string::npos)
        lost.push_back(i);
    EXPECT_EQ(lost, std::vector<int>{}) << merged;
  }
  // No temporary file is left behind.
  EXPECT_EQ(names_in(tmp.path()).size(), std::size_t{kRuns + 1});
}

// needs a file-size limit, which Windows lacks
TEST_F(MergeRoundTrip, FailedSaveLeavesIntoByteIdentical) {
  sign_lines();
  // Longer than the limit already: the new file cannot be written whole.
  std::string earlier;
  for (int i = 0; i < 60; ++i) earlier += "Old" + std::to_string(i) + "|" + kA + "\r\n";
  earlier += "Last|" + kB;  // and no line end
  const std::string db = file("graysoft.txt", earlier);
  ASSERT_GT(earlier.size(), 1024u);
  CliRun run{{"db", "merge", db, signed_path, "--name", "Adware.X"}};
  run.file_size_limit = 1024;
  const CliResult r = run_cli(run);
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.err, "varniskii-cli: db merge: cannot write " + db +
                       ": File too large; nothing written\n");
  EXPECT_EQ(read_bytes(db), earlier);
  EXPECT_EQ(names_in(tmp.path()),
            (std::vector<std::string>{"graysoft.txt", "signed.txt"}));
}
#endif

}  // namespace
}  // namespace varniskii
