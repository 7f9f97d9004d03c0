// Standard output that cannot be written is an error (exit 2, one line
// saying so), never a success; a reader that stops reading ends the
// program at once and without a word, by SIGPIPE, as with other tools.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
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
using test::PeBuilder;
using test::TempDir;

const std::string kKey = "4256003008324661C";

// Runs the program with args under bash, its standard output sent into
// shell_tail (e.g. "> /dev/full" or "| head -1"); the program's own exit
// status is the last line on standard error.
CliResult run_piped(const std::vector<std::string>& args,
                    const std::string& shell_tail) {
  CliRun run;
  run.program = "/bin/bash";
  run.args = {"-c", "\"$0\" \"$@\" " + shell_tail +
                        "; echo \"status ${PIPESTATUS[0]}\" >&2"};
  const std::vector<std::string> program = test::program_words();
  run.args.insert(run.args.end(), program.begin(), program.end());
  run.args.insert(run.args.end(), args.begin(), args.end());
  return test::run_cli(run);
}

class StandardOutput : public ::testing::Test {
 protected:
  StandardOutput() {
    std::filesystem::create_directories(tree);
    pe = test::write_file(
        tree + "/a.exe", PeBuilder().lfanew(4).entry_point(256).size(300).build());
    test::put_bytes(db, "Found|" + kKey + "\r\n");
  }
  TempDir tmp;
  const std::string tree = tmp / "tree";
  const std::string db = tmp / "db.txt";
  std::string pe;
};

TEST_F(StandardOutput, FullDeviceIsAnError) {
  const std::vector<std::vector<std::string>> calls = {
      {"key", pe},
      {"--help"},
      {"--version"},
      {"scan", tree, "-q", "-d", db},
      {"scan", tree, "-q", "-d", db, "--json"},
  };
  for (const auto& call : calls) {
    SCOPED_TRACE(call[0]);
    const CliResult r = run_piped(call, "> /dev/full");
    // The reason is known when the last write failed, not always else.
    const std::string reason = std::string(": ") + std::strerror(ENOSPC);
    EXPECT_TRUE(r.err == "varniskii-cli: cannot write standard output" +
                             reason + "\nstatus 2\n" ||
                r.err == "varniskii-cli: cannot write standard output\n"
                         "status 2\n")
        << r.err;
  }
  // sign writes its lines itself, as the walk hands them over.
  const CliResult r = run_piped({"sign", tree, "-q", "-o", "-"}, "> /dev/full");
  EXPECT_EQ(r.err, "varniskii-cli: sign: cannot write standard output: " +
                       std::string(std::strerror(ENOSPC)) + "\nstatus 2\n");
}

// More lines than a pipe holds, so the program is still writing when the
// reader has gone.
TEST_F(StandardOutput, ClosedPipeEndsTheProgramQuietly) {
  std::vector<std::string> many_keys = {"key"};
  many_keys.insert(many_keys.end(), 8000, pe);
  for (int i = 0; i < 3000; ++i)
    std::filesystem::create_hard_link(tree + "/a.exe",
                                      tree + "/copy" + std::to_string(i) + ".exe");
  const std::vector<std::vector<std::string>> calls = {
      many_keys,
      {"scan", tree, "-q", "-d", db},
      {"sign", tree, "-q", "-o", "-"},
  };
  for (const auto& call : calls) {
    SCOPED_TRACE(call[0]);
    const CliResult r = run_piped(call, "| head -1");
    EXPECT_EQ(r.err, "status " + std::to_string(128 + SIGPIPE) + "\n");
    EXPECT_EQ(test::output_lines(r.out).size(), 1u) << r.out;
  }
}

}  // namespace
}  // namespace varniskii
