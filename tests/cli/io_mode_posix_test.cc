// --io uring|sync|auto: every way of reading the files gives the same
// output byte for byte, the summary says which ran, and where io_uring is
// refused (here by a seccomp filter, as container runtimes do) auto falls
// back silently while an explicit uring is an error.
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/uring_fingerprint.h"
#include "tests/cli/cli_runner.h"
#include "tests/cli/known_key_rows.h"
#include "tests/core/pe_builder.h"

namespace varniskii {
namespace {

using test::PeBuilder;
using test::TempDir;
using test::write_file;

// Makes io_uring_setup fail with EPERM in this process and what it execs.
void refuse_io_uring() {
#if defined(__x86_64__)
  constexpr unsigned kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
  constexpr unsigned kArch = AUDIT_ARCH_AARCH64;
#elif defined(__i386__)
  constexpr unsigned kArch = AUDIT_ARCH_I386;
#else
  ::_exit(125);
#endif
  struct sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_io_uring_setup, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  struct sock_fprog program = {sizeof filter / sizeof filter[0], filter};
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
      ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
    ::_exit(125);
}

test::CliResult run(std::vector<std::string> args,
                    void (*before_exec)() = nullptr) {
  test::CliRun r;
  r.args = std::move(args);
  r.before_exec = before_exec;
  return test::run_cli(r);
}

// A tree of PE files of both kinds, headers past the first page, a long
// section table, short files and files that are no PE at all.
class IoModes : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const int e = uring_support())
      GTEST_SKIP() << "no io_uring here: " << std::strerror(e);
    const test::Section text{0x200, 0x1000, 0x200, 0x200};
    for (int d = 0; d < 3; ++d) {
      const std::string dir = tree_ / ("dir" + std::to_string(d));
      std::filesystem::create_directories(dir);
      for (int i = 0; i < 50; ++i) {
        PeBuilder b;
        b.entry_point(0x1010).section(text).size(1000 + 97 * i + d);
        if (i % 5 == 1) b.pe32_plus().size(8192 + i);
        if (i % 5 == 2) b.lfanew(4000 + 8 * i).size(9000);
        if (i % 5 == 3)
          for (int s = 0; s < 300; ++s) b.section({0x10, 0x9000u + s, 4, 0});
        if (i % 5 == 4) b.size(250 + i);
        write_file(dir + "/f" + std::to_string(i) + ".exe", b.build());
      }
      write_file(dir + "/readme.txt", {'h', 'i'});
    }
  }
  TempDir tree_;
};

TEST_F(IoModes, EveryModeGivesTheSameOutputAndTheSummarySaysWhichRan) {
  const std::string dir = tree_.path();
  const test::CliResult want = run({"sign", dir, "-o", "-", "--io", "sync"});
  ASSERT_EQ(want.exit_code, 0) << want.err;
  EXPECT_NE(want.err.find(", io: sync"), std::string::npos) << want.err;
  // Every file but the short ones (one in five) is admitted.
  ASSERT_EQ(test::output_lines(want.out, "\r\n").size(), 3u * 40u);
  EXPECT_EQ(want.err.find("(auto"), std::string::npos) << want.err;
  // Auto says what it settled on: a tree this small is never timed.
  const struct {
    const char* io;
    const char* jobs;
    const char* summary;
  } cases[] = {{"uring", "1", ", io: uring\n"},
               {"uring", "2", ", io: uring\n"},
               {"auto", "2", ", io: uring (auto: untimed)\n"},
               {"sync", "2", ", io: sync\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.io) + " --jobs " + c.jobs);
    const test::CliResult got =
        run({"sign", dir, "-o", "-", "--io", c.io, "--jobs", c.jobs});
    EXPECT_EQ(got.exit_code, 0) << got.err;
    EXPECT_EQ(got.out, want.out);
    EXPECT_NE(got.err.find(c.summary), std::string::npos) << got.err;
  }
  // Without --io: auto.
  const test::CliResult plain = run({"scan", dir, "-d", "/dev/null", "--json"});
  EXPECT_NE(plain.out.find("\"io\":\"uring\",\"io_auto\":\"untimed\"}"),
            std::string::npos)
      << plain.out;
  const test::CliResult forced =
      run({"scan", dir, "-d", "/dev/null", "--json", "--io", "sync"});
  EXPECT_EQ(forced.out.find("io_auto"), std::string::npos) << forced.out;
}

TEST_F(IoModes, RefusedIoUringFallsBackSilentlyUnlessAskedFor) {
  const std::string dir = tree_.path();
  const test::CliResult want = run({"sign", dir, "-o", "-", "--io", "uring"});
  ASSERT_EQ(want.exit_code, 0) << want.err;

  for (const char* jobs : {"1", "2"}) {
    const test::CliResult got =
        run({"sign", dir, "-o", "-", "--jobs", jobs}, refuse_io_uring);
    EXPECT_EQ(got.exit_code, 0) << got.err;
    EXPECT_EQ(got.out, want.out);
    // Nothing said about it but the summary.
    EXPECT_EQ(test::output_lines(got.err).size(), 1u) << got.err;
    EXPECT_NE(got.err.find(", io: sync (auto: unavailable)"), std::string::npos)
        << got.err;
  }

  const test::CliResult forced =
      run({"sign", dir, "-o", "-", "--io", "uring"}, refuse_io_uring);
  EXPECT_EQ(forced.exit_code, 2);
  EXPECT_EQ(forced.out, "");
  EXPECT_NE(forced.err.find("io_uring cannot run here"), std::string::npos)
      << forced.err;
}

TEST(IoOption, TakesOnlyItsThreeWords) {
  for (const char* command : {"sign", "scan"}) {
    const test::CliResult r = run({command, "/", "--io", "fast"});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find("--io takes uring, sync or auto"), std::string::npos)
        << r.err;
  }
}

// The real files with recorded keys: each path the table knows must get
// its recorded key from io_uring, and the whole output must equal the
// plain path's.
TEST(IoModesOnKnownFiles, UringGivesTheRecordedKeys) {
  const char* root = std::getenv("VARNISKII_KNOWN_FILES");
  if (!root || !std::filesystem::is_directory(root))
    GTEST_SKIP() << "VARNISKII_KNOWN_FILES names no folder";
  if (uring_support() != 0) GTEST_SKIP() << "no io_uring here";
  const test::CliResult sync = run({"sign", root, "-o", "-", "--io", "sync"});
  const test::CliResult uring = run({"sign", root, "-o", "-", "--io", "uring"});
  ASSERT_EQ(uring.exit_code, 0) << uring.err;
  EXPECT_EQ(uring.out, sync.out);

  std::set<std::string> recorded;
  for (const test::KnownKeyRow& row : test::read_known_key_rows())
    recorded.insert(row.file + "|" + row.key);
  int checked = 0;
  for (const std::string& line : test::output_lines(uring.out, "\r\n")) {
    const std::size_t bar = line.rfind('|');
    const std::string path = line.substr(0, bar);
    std::set<std::string> keys;  // of every row whose file path ends path
    for (const std::string& file_key : recorded) {
      const std::size_t file_bar = file_key.rfind('|');
      const std::string file = "/" + file_key.substr(0, file_bar);
      if (path.size() > file.size() &&
          path.compare(path.size() - file.size(), file.size(), file) == 0)
        keys.insert(file_key.substr(file_bar + 1));
    }
    if (keys.empty()) continue;
    EXPECT_EQ(keys.count(line.substr(bar + 1)), 1u) << line;
    ++checked;
  }
  EXPECT_GT(checked, 0) << "no line of the output is in known-keys.tsv";
}

}  // namespace
}  // namespace varniskii
