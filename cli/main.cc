// Entry point of varniskii-cli.
#include <sys/resource.h>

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
  // ignored SIGPIPE is inherited.
  std::signal(SIGPIPE, SIG_DFL);
  // Deep trees keep one descriptor open per level.
  struct rlimit files;
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
  }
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
