// Entry point of varniskii-cli.
#include <csignal>
#include <string>
#include <vector>

#include "cli/cli.h"

int main(int argc, char** argv) {
  // A full disk or a file-size limit must come back as a write error, and a
  // closed pipe as EPIPE, not as a killed process.
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> args(argv + 1, argv + argc);
  return varniskii::cli::run_cli(args, stdout, stderr);
}
