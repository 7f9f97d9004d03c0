// Runs the real varniskii-cli binary (VARNISKII_CLI, or a copy of it) as a
// child process: its output, its exit status or the signal that ended it,
// its peak memory, and a time limit after which it is killed (a hang must
// fail the test, not stall the suite). Standard input is /dev/null. A
// working folder, file-size and open-file limits, another user and a last
// step before exec (a seccomp filter, say) can be set in the child only.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace varniskii::test {

struct CliRun {
  std::vector<std::string> args;  // after the program name
  std::string program = VARNISKII_CLI;
  std::string cwd;                         // empty: this process's own
  rlim_t file_size_limit = RLIM_INFINITY;  // makes writes fail part-way
  rlim_t open_files_limit = RLIM_INFINITY;  // soft and hard; as is if infinite
  uid_t uid = static_cast<uid_t>(-1);       // run as this user and group id
                                            // (needs root); -1: as is
  int timeout_seconds = 120;               // generous: only a hang reaches it
  // Runs in the child just before exec; async-signal-safe calls only.
  void (*before_exec)() = nullptr;
};

struct CliResult {
  bool exited = false;  // false: killed by a signal (a crash, or the limit)
  int exit_code = -1;   // -1: did not exit normally
  int signal = 0;
  bool timed_out = false;
  long peak_rss_kib = 0;  // includes this process's size at fork
  std::string out;
  std::string err;
};

CliResult run_cli(const CliRun& run);

// Splits output at end (the cli's own line end); the last line's end is
// required, so a torn last line shows up.
// An unprivileged user id to run a child as when this process is root
// (where permissions do not stop it), or -1 when none exists.
uid_t unprivileged_uid();

std::vector<std::string> output_lines(const std::string& out,
                                      const char* end = "\n");

}  // namespace varniskii::test
