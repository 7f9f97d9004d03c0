// Entry point of varniskii-cli.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/cli.h"

int main(int argc, char** argv) {
  // A full disk or a file-size limit must come back as a write error, not
  // as a killed process.
  std::signal(SIGXFSZ, SIG_IGN);
  // A reader that stops reading (scan ... | head -1) ends the program at
  // its next write, quietly, as it ends other tools. Set, not assumed: an
  // ignored SIGPIPE is inherited. (The walk raises the open-file limit.)
  std::signal(SIGPIPE, SIG_DFL);
  std::vector<std::string> args(argv + 1, argv + argc);
  const int status = varniskii::cli::run_cli(args, stdout, stderr);
  // run_cli has flushed and checked standard output; its close can still
  // fail (a file system that reports errors only then).
  if (std::fclose(stdout) != 0 && status != varniskii::cli::kExitError) {
    std::fprintf(stderr, "varniskii-cli: cannot write standard output: %s\n",
                 std::strerror(errno));
    return varniskii::cli::kExitError;
  }
  return status;
}
