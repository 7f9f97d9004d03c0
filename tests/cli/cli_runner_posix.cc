#include "tests/cli/cli_runner.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "tests/core/pe_builder.h"

namespace varniskii::test {
namespace {

// Reads what is there; closes fd (and sets it to -1) at its end.
void drain(int& fd, std::string& into) {
  char buffer[65536];
  ssize_t n = ::read(fd, buffer, sizeof buffer);
  if (n > 0) {
    into.append(buffer, static_cast<std::size_t>(n));
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
    ::close(fd);
    fd = -1;
  }
}

void close_pipe(int p[2]) {
  for (int i = 0; i < 2; ++i)
    if (p[i] >= 0) ::close(p[i]);
}

// The children's default key cache lives in a folder of this test
// process's own, never the user's: a test must not grow the user's cache,
// and reading a large one moved every peak-memory bound (by 80 MB on a
// machine whose cache had grown to 29 MB). Set before main, while no
// thread runs; removed at exit.
struct PrivateCacheHome {
  PrivateCacheHome() { ::setenv("XDG_CACHE_HOME", folder.path().c_str(), 1); }
  TempDir folder;
};
const PrivateCacheHome private_cache_home;

}  // namespace

CliResult run_cli(const CliRun& run) {
  CliResult result;
  std::vector<std::string> words{run.program};
  words.insert(words.end(), run.args.begin(), run.args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  // The program again behind its emulator, for a program this machine
  // cannot run itself.
  std::vector<std::string> emulated = program_words(run.program);
  emulated.insert(emulated.end(), run.args.begin(), run.args.end());
  std::vector<char*> emulated_argv;
  for (std::string& w : emulated) emulated_argv.push_back(w.data());
  emulated_argv.push_back(nullptr);

  int out_pipe[2] = {-1, -1}, err_pipe[2] = {-1, -1};
  if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) {
    close_pipe(out_pipe);
    close_pipe(err_pipe);
    return result;
  }
  // The child's peak resident size counts what it shared with this process
  // at fork: hand freed memory back first, so the peak is the child's own.
  ::malloc_trim(0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Only async-signal-safe calls between fork and exec.
    ::dup2(out_pipe[1], 1);
    ::dup2(err_pipe[1], 2);
    const int null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null_fd >= 0) ::dup2(null_fd, 0);
    if (!run.cwd.empty() && ::chdir(run.cwd.c_str()) != 0) ::_exit(126);
    if (run.file_size_limit != RLIM_INFINITY) {
      const struct rlimit limit = {run.file_size_limit, run.file_size_limit};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (run.open_files_limit != RLIM_INFINITY) {
      const struct rlimit limit = {run.open_files_limit, run.open_files_limit};
      if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(125);
    }
    if (run.uid != static_cast<uid_t>(-1)) {
      if (::setgroups(0, nullptr) != 0 || ::setgid(run.uid) != 0 ||
          ::setuid(run.uid) != 0)
        ::_exit(124);
    }
    if (run.before_exec) run.before_exec();
    ::execv(argv[0], argv.data());
    if (errno == ENOEXEC && emulated.size() > words.size())
      ::execv(emulated_argv[0], emulated_argv.data());
    ::_exit(127);
  }
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  int fds[2] = {out_pipe[0], err_pipe[0]};
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return result;
  }
  std::string* into[2] = {&result.out, &result.err};

  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::seconds(run.timeout_seconds);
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
            drain(fds[i], *into[i]);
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

uid_t unprivileged_uid() {
  if (::geteuid() != 0) return static_cast<uid_t>(-1);
  const struct passwd* nobody = ::getpwnam("nobody");
  return nobody ? nobody->pw_uid : 65534;
}

}  // namespace varniskii::test
