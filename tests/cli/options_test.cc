// The usual GNU forms of options (--jobs=2, -j2, -j 2, -qj2, --db=FILE,
// -dFILE, --output=FILE, "--" before a folder named "-..."), as the real
// program reads them, and the one-process case: run_cli called again and
// again, as getopt_long's globals must not carry one call into the next.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "tests/cli/cli_runner.h"
#include "tests/core/pe_builder.h"
#include "tests/core/test_files.h"

namespace varniskii {
namespace {

using test::CliResult;
using test::PeBuilder;
using test::read_bytes;
using test::run_cli;
using test::TempDir;
using test::write_file;

// 300 bytes, entry 256, no sections.
const std::string kKey = "4256003008324661C";

class OptionForms : public ::testing::Test {
 protected:
  OptionForms() {
    // A folder whose name begins with "-": only "--" lets it be DIR.
    std::filesystem::create_directories(tmp / "-tree");
    write_file(tmp / "-tree/a.exe",
               PeBuilder().lfanew(4).entry_point(256).size(300).build());
    test::put_bytes(db, "Found|" + kKey + "\r\n");
  }
  TempDir tmp;
  const std::string out = tmp / "out.txt";
  const std::string db = tmp / "db.txt";
};

TEST_F(OptionForms, ValuesJoinedOrSeparateAndGroupedLetters) {
  const std::vector<std::vector<std::string>> signs = {
      {"sign", "-q", "-o", out, "--", "-tree"},
      {"sign", "--output=" + out, "-q", "--", "-tree"},
      {"sign", "-o" + out, "--quiet", "--", "-tree"},
      {"sign", "--jobs=2", "-q", "-o", out, "--", "-tree"},
      {"sign", "-j2", "-qo", out, "--", "-tree"},
      {"sign", "-j", "2", "-q", "--output", out, "--", "-tree"},
      {"sign", "-qj2", "-o", out, "--", "-tree"},
      {"sign", "./-tree", "-qj1", "-o", out},  // options after DIR
  };
  for (const auto& call : signs) {
    SCOPED_TRACE(call[1] + " " + call[2]);
    std::filesystem::remove(out);
    const CliResult r = run_cli({call, VARNISKII_CLI, tmp.path()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string dir = call[1] == "./-tree" ? "./-tree" : "-tree";
    EXPECT_EQ(read_bytes(out), test::walked_path(dir, "a.exe") + "|" + kKey + "\r\n");
  }

  const std::vector<std::vector<std::string>> scans = {
      {"scan", "--db=" + db, "-q", "--", "-tree"},
      {"scan", "-d" + db, "-qj2", "--", "-tree"},
      {"scan", "-q", "-d", db, "--jobs", "1", "--", "-tree"},
  };
  for (const auto& call : scans) {
    SCOPED_TRACE(call[1]);
    const CliResult r = run_cli({call, VARNISKII_CLI, tmp.path()});
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_EQ(r.out, test::walked_path("-tree", "a.exe") + ": Found FOUND\n");
  }
}

TEST_F(OptionForms, WrongCallsNameTheirFault) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"sign", "-q", "-o", out, "-tree"}, "sign: unknown option '-t'"},
      {{"sign", "-q", "--", "-tree", "-o", out}, "sign: give exactly one DIR"},
      {{"sign", "x", "-q", "--jobs"}, "sign: --jobs needs a value"},
      {{"sign", "x", "-q", "-o"}, "sign: --output needs a value"},
      {{"sign", "x", "--jobs=0"}, "sign: --jobs takes a number from 1 to 256"},
      {{"sign", "x", "-j2x"}, "sign: --jobs takes a number from 1 to 256"},
      {{"sign", "x", "--quiet=yes"}, "sign: --quiet takes no value"},
      {{"sign", "x", "--json"}, "sign: unknown option '--json'"},
      {{"scan", "x", "-o", out}, "scan: unknown option '-o'"},
      {{"scan", "x", "--bogus=1"}, "scan: unknown option '--bogus=1'"},
      {{"key", "-q", "x.exe"}, "key: unknown option '-q'"},
      {{"key", "--"}, "key: no FILE given"},
      {{"db", "check", "--json"}, "db check: no FILE given"},
      {{"db", "check", "--name", "N", db}, "db check: unknown option '--name'"},
      {{"scan", "x", "--verbose"}, "scan: unknown option '--verbose'"},
      {{"db", "frob", db}, "db: unknown command 'frob'"},
      {{"db"}, "db: give check or merge"},
      {{"frob"}, "unknown command 'frob'"},
      {{}, "no command given"},
      // An abbreviation of more than one option names them all.
      {{"sign", "x", "--arch"},
       "sign: option '--arch' is ambiguous: --archives, --archive-depth, "
       "--archive-max-bytes, --archive-max-members, --archive-max-ratio"},
      {{"scan", "x", "--archive-max=5"},
       "scan: option '--archive-max' is ambiguous: --archive-max-bytes, "
       "--archive-max-members, --archive-max-ratio"},
      // An empty FILE names nothing: refused before any walk.
      {{"sign", "-o", "", "--", "-tree"},
       "sign: --output needs a file name (\"-\" for standard output)"},
      {{"sign", "--output=", "--", "-tree"},
       "sign: --output needs a file name (\"-\" for standard output)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const CliResult r = run_cli({c.args, VARNISKII_CLI, tmp.path()});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.out, "");
    // One line and where help is, as GNU tools have it.
    EXPECT_EQ(r.err, "varniskii-cli: " + c.message +
                         "\nTry 'varniskii-cli --help' for more information.\n");
  }
}

// The text run_cli writes to out and err for args, in this process.
struct InProcess {
  int status;
  std::string out, err;
};
InProcess run_here(const std::vector<std::string>& args) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  InProcess result{cli::run_cli(args, out, err), "", ""};
  for (auto [file, text] : {std::pair{out, &result.out}, {err, &result.err}}) {
    std::rewind(file);
    for (int c; (c = std::fgetc(file)) != EOF;) *text += static_cast<char>(c);
    std::fclose(file);
  }
  return result;
}

TEST_F(OptionForms, EachCallInOneProcessStartsAfresh) {
  const std::string pe = tmp / "-tree/a.exe";
  // Each first call leaves getopt_long somewhere: at the end of a longer
  // list, after an error, or halfway through a group of letters ("-hh"
  // stops at help, leaving a pointer into text that is gone).
  const std::vector<std::vector<std::string>> before = {
      {"key", pe, pe, pe, pe},
      {"key", "-hh"},
      {"key", "--bogus", pe},
  };
  for (const auto& first : before) {
    SCOPED_TRACE(first[1]);
    run_here(first);
    const InProcess key = run_here({"key", pe});
    EXPECT_EQ(key.status, 0) << key.err;
    EXPECT_EQ(key.out, kKey + "\n");
    const InProcess help = run_here({"key", "--help"});
    EXPECT_EQ(help.status, 0) << help.err;
    EXPECT_EQ(help.out.rfind("Usage: varniskii-cli", 0), 0u);
  }
}

TEST(ArchiveOptionRows, EachSetsItsOwnLimit) {
  // Distinct values, so a row wired to another option's setter shows.
  cli::Options options;
  ASSERT_TRUE(cli::parse_options(cli::Command::kScan,
                            {"dir", "--archives", "--archive-depth=5",
                             "--archive-max-bytes=2K", "--archive-max-members=7",
                             "--archive-max-ratio=9"},
                            options, stderr));
  EXPECT_TRUE(options.archives.enabled);
  EXPECT_EQ(options.archives.limits.max_depth, 5);
  EXPECT_EQ(options.archives.limits.max_unpacked, 2048u);
  EXPECT_EQ(options.archives.limits.max_members, 7u);
  EXPECT_EQ(options.archives.limits.max_ratio, 9u);
}

}  // namespace
}  // namespace varniskii
