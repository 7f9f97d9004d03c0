// Runs varniskii-cli as a child process for the hostile-input tests: its
// output, its exit status, its peak memory, and a time limit after which it
// is killed (a hang must fail the test, not stall the suite). A file-size
// limit can be set in the child only, to make writes fail part-way.
#pragma once

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace varniskii::test {

struct ChildRun {
  std::vector<std::string> args;  // after the program name
  int timeout_seconds = 120;      // generous: only a hang reaches it
  rlim_t file_size_limit = RLIM_INFINITY;
};

struct ChildResult {
  bool exited = false;   // false: killed by a signal (a crash, or the limit)
  int exit_code = -1;
  int signal = 0;
  bool timed_out = false;
  long peak_rss_kib = 0;  // includes this process's size at fork
  std::string out;
  std::string err;
};

namespace child_detail {

inline void drain(int& fd, std::string& into) {
  char buffer[65536];
  ssize_t n = ::read(fd, buffer, sizeof buffer);
  if (n > 0) {
    into.append(buffer, static_cast<std::size_t>(n));
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
    ::close(fd);
    fd = -1;
  }
}

}  // namespace child_detail

inline ChildResult run_cli_child(const ChildRun& run) {
  ChildResult result;
  std::vector<std::string> words{VARNISKII_CLI};
  words.insert(words.end(), run.args.begin(), run.args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  int out_pipe[2], err_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0)
    return result;
  // The child's peak resident size counts what it shared with this process
  // at fork: hand freed memory back first, so the peak is the child's own.
  ::malloc_trim(0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Only async-signal-safe calls between fork and exec.
    ::dup2(out_pipe[1], 1);
    ::dup2(err_pipe[1], 2);
    int null_fd = ::open("/dev/null", O_RDONLY);
    if (null_fd >= 0) ::dup2(null_fd, 0);
    if (run.file_size_limit != RLIM_INFINITY) {
      struct rlimit limit = {run.file_size_limit, run.file_size_limit};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  int fds[2] = {out_pipe[0], err_pipe[0]};
  std::string* into[2] = {&result.out, &result.err};

  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(run.timeout_seconds);
  int status = 0;
  struct rusage usage {};
  bool reaped = false;
  while (!reaped) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      result.timed_out = true;
      ::kill(pid, SIGKILL);
      break;
    }
    if (fds[0] >= 0 || fds[1] >= 0) {
      struct pollfd p[2] = {{fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}};
      const int wait_ms = static_cast<int>(std::min<long>(left.count(), 100));
      if (::poll(p, 2, wait_ms) > 0) {
        for (int i = 0; i < 2; ++i)
          if (fds[i] >= 0 && (p[i].revents & (POLLIN | POLLHUP | POLLERR)))
            child_detail::drain(fds[i], *into[i]);
      }
      continue;
    }
    const pid_t got = ::wait4(pid, &status, WNOHANG, &usage);
    if (got == pid) {
      reaped = true;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  if (!reaped) ::wait4(pid, &status, 0, &usage);
  for (int fd : fds)
    if (fd >= 0) ::close(fd);

  result.peak_rss_kib = usage.ru_maxrss;
  if (WIFEXITED(status)) {
    result.exited = true;
    result.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  return result;
}

// Splits output at "\n" (the cli's own line end); the last line's "\n" is
// required, so a torn last line shows up.
inline std::vector<std::string> output_lines(const std::string& out,
                                             const char* end = "\n") {
  std::vector<std::string> lines;
  const std::string sep = end;
  std::size_t at = 0;
  for (std::size_t next; (next = out.find(sep, at)) != std::string::npos;
       at = next + sep.size())
    lines.push_back(out.substr(at, next - at));
  if (at != out.size()) lines.push_back("<unterminated>" + out.substr(at));
  return lines;
}

}  // namespace varniskii::test
