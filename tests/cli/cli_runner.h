// Runs the real varniskii-cli binary (VARNISKII_CLI, or a copy of it) as a
// child process: its output, its exit status or the signal that ended it,
// its peak memory, and a time limit after which it is killed (a hang must
// fail the test, not stall the suite). Standard input is /dev/null (NUL on
// Windows). A working folder, file-size and open-file limits, another user
// and a last step before exec (a seccomp filter, say) can be set in the
// child only; Windows has none of these but the working folder, and its
// runner ignores them (as it reports no signal and no peak memory).
#pragma once

#ifdef _WIN32
#include <cstdint>
#else
#include <sys/resource.h>
#include <sys/types.h>
#endif

#include <string>
#include <vector>

namespace varniskii::test {

#ifdef _WIN32
using rlim_t = std::uint64_t;
using uid_t = int;
inline constexpr rlim_t kNoLimit = ~rlim_t{0};
#else
inline constexpr rlim_t kNoLimit = RLIM_INFINITY;
#endif

struct CliRun {
  std::vector<std::string> args;  // after the program name
  std::string program = VARNISKII_CLI;
  std::string cwd;                         // empty: this process's own
  rlim_t file_size_limit = kNoLimit;       // makes writes fail part-way
  rlim_t open_files_limit = kNoLimit;      // soft and hard; as is if infinite
  uid_t uid = static_cast<uid_t>(-1);      // run as this user and group id
                                           // (needs root); -1: as is
  int timeout_seconds = 120;               // generous: only a hang reaches it
  // Runs in the child just before exec; async-signal-safe calls only.
  void (*before_exec)() = nullptr;
};

struct CliResult {
  bool exited = false;  // false: killed by a signal (a crash, or the limit)
  int exit_code = -1;   // -1: did not exit normally
  int signal = 0;       // on Windows: the exception code of a crash
  bool timed_out = false;
  long peak_rss_kib = 0;  // includes this process's size at fork
  std::string out;
  std::string err;
};

CliResult run_cli(const CliRun& run);

// Whether a child's peak memory means anything: the sanitizers' shadow
// memory and quarantine dwarf any bound, so a memory bound holds only in a
// plain build.
constexpr bool plain_build() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  return false;
#endif
#endif
  return true;
}

#ifndef _WIN32
// An unprivileged user id to run a child as when this process is root
// (where permissions do not stop it), or -1 when none exists.
uid_t unprivileged_uid();
#endif

// Splits output at end (the cli's own line end); the last line's end is
// required, so a torn last line shows up.
std::vector<std::string> output_lines(const std::string& out,
                                      const char* end = "\n");

// The words that start program in a shell or posix_spawn: the program, or
// where this machine cannot run the build's programs itself (a 32-bit
// build on a kernel without 32-bit support), the emulator
// (VARNISKII_CLI_EMULATOR) and the program. run_cli falls back to the
// emulator by itself.
std::vector<std::string> program_words(const std::string& program = VARNISKII_CLI);
// The same for sh -c, each word in single quotes.
std::string program_in_shell(const std::string& program = VARNISKII_CLI);

// A file below folder as the cli names it: the walk joins the folder given
// and the names below it with the system's separator ('\\' on Windows);
// relative is written with '/'.
std::string walked_path(const std::string& folder, std::string relative);

}  // namespace varniskii::test
