// A save cut short by SIGINT, SIGTERM or SIGHUP leaves only the earlier
// file: the temporary file goes, and the program still dies by the signal.
#include "cli/interrupted_save.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/cli/cli_runner.h"
#include "tests/core/pe_builder.h"
#include "tests/core/test_files.h"

extern char** environ;

namespace varniskii {
namespace {

using test::names_in;
using test::PeBuilder;
using test::read_bytes;
using test::TempDir;

bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// The guard on its own, in a child process: a named temporary file is
// removed and the child dies by the signal; a signal ignored on entry
// (nohup) stays ignored.
TEST(SaveInterruptGuard, RemovesTheTemporaryFileAndDiesByTheSignal) {
  TempDir tmp;
  struct Case {
    int signal;
    bool ignored_before;
  };
  for (const Case c : {Case{SIGINT, false}, Case{SIGTERM, false},
                       Case{SIGHUP, false}, Case{SIGHUP, true}}) {
    SCOPED_TRACE(strsignal(c.signal) + std::string(c.ignored_before ? ", ignored" : ""));
    const std::string temporary = tmp / ".new.txt.tmp1-0";
    test::put_bytes(temporary, "half a file");
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (c.ignored_before) ::signal(c.signal, SIG_IGN);
      cli::SaveInterruptGuard guard;
      PendingTemporary* pending = guard.pending();
      std::strcpy(pending->path, temporary.c_str());
      pending->armed.store(true);
      ::raise(c.signal);
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    if (c.ignored_before) {
      EXPECT_TRUE(WIFEXITED(status));
      EXPECT_TRUE(exists(temporary));
    } else {
      ASSERT_TRUE(WIFSIGNALED(status));
      EXPECT_EQ(WTERMSIG(status), c.signal);
      EXPECT_FALSE(exists(temporary));
    }
  }
}

// The real program, signalled the moment its temporary file appears: a
// large output (long paths) keeps it writing for a while. A signal that
// comes too late (the save done) proves nothing, so such a round is tried
// again; a round that hit the save must leave only the earlier file.
TEST(InterruptedSign, LeavesOnlyTheEarlierFile) {
  TempDir tmp;
  std::string deep = tmp / "tree";
  for (int level = 0; level < 12; ++level) deep += "/" + std::string(250, 'd');
  std::filesystem::create_directories(deep);
  test::write_file(deep + "/a.exe",
                   PeBuilder().lfanew(4).entry_point(256).size(300).build());
  for (int i = 0; i < 4000; ++i)
    std::filesystem::create_hard_link(
        deep + "/a.exe", deep + "/" + std::string(200, 'f') + std::to_string(i) + ".exe");
  const std::string out_dir = tmp / "out";
  std::filesystem::create_directories(out_dir);
  const std::string target = out_dir + "/new.txt";
  const std::string earlier = "Earlier|1\r\n";

  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    int hits = 0;
    for (int round = 0; round < 10 && hits == 0; ++round) {
      test::put_bytes(target, earlier);
      const int watch = ::inotify_init1(IN_CLOEXEC);
      ASSERT_GE(watch, 0);
      ASSERT_GE(::inotify_add_watch(watch, out_dir.c_str(), IN_CREATE), 0);

      std::vector<std::string> words = test::program_words();
      words.insert(words.end(), {"sign", tmp / "tree", "-q", "-o", target});
      std::vector<char*> argv;
      for (std::string& w : words) argv.push_back(w.data());
      argv.push_back(nullptr);
      pid_t pid;
      ASSERT_EQ(::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(),
                              environ),
                0);
      // Waits for the temporary file's creation, for at most a minute.
      bool created = false;
      const auto deadline =
          std::chrono::steady_clock::now() + std::chrono::minutes(1);
      while (!created && std::chrono::steady_clock::now() < deadline) {
        struct pollfd p = {watch, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        alignas(inotify_event) char events[4096];
        const ssize_t n = ::read(watch, events, sizeof events);
        for (ssize_t at = 0; at < n;) {
          const auto* e = reinterpret_cast<const inotify_event*>(events + at);
          if (e->len > 0 && std::strstr(e->name, ".tmp") != nullptr) created = true;
          at += sizeof(inotify_event) + e->len;
        }
      }
      if (created) ::kill(pid, signal);
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      ::close(watch);
      ASSERT_TRUE(created) << "no temporary file appeared";

      // Whatever happened, no temporary file stays.
      EXPECT_EQ(names_in(out_dir), std::vector<std::string>{"new.txt"});
      if (WIFSIGNALED(status) && read_bytes(target) == earlier) {
        EXPECT_EQ(WTERMSIG(status), signal);
        ++hits;
      }
    }
    EXPECT_GT(hits, 0) << "the signal never came while the file was written";
  }
}

}  // namespace
}  // namespace varniskii
