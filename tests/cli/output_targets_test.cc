// sign -o TARGET for every kind of target: a device, a pipe or a link is
// written to and stays what it was; a directory or a missing folder is
// refused before the walk.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

#include <cerrno>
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
using test::names_in;
using test::output_lines;
using test::PeBuilder;
using test::read_bytes;
using test::run_cli;
using test::TempDir;

class OutputTargets : public ::testing::Test {
 protected:
  OutputTargets() {
    std::filesystem::create_directories(tree);
    test::write_file(test::walked_path(tree, "a.exe"),
                     PeBuilder().lfanew(4).entry_point(256).size(300).build());
  }
#ifndef _WIN32
  bool is(const std::string& path, mode_t type) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == type;
  }
#endif
  TempDir tmp;
  const std::string tree = tmp / "tree";
  const std::string signatures =
      test::walked_path(tree, "a.exe") + "|4256003008324661C\r\n";
};

#ifdef _WIN32
// NUL is a device: written to as it is, never replaced by a file.
TEST_F(OutputTargets, NulDeviceStaysADevice) {
  for (const char* null_device : {"NUL", "nul"}) {
    SCOPED_TRACE(null_device);
    // Run in tmp: a file made in place of the device would show there.
    const CliResult r = run_cli(
        {{"sign", tree, "-q", "-o", null_device}, VARNISKII_CLI, tmp.path()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(names_in(tmp.path()), (std::vector<std::string>{"tree"}));
  }
}
#else  // devices, FIFOs and links are made here as POSIX has them
// The old save renamed a regular file over whatever was there: as root
// over /dev/null itself. A node of the same device, made here, stands in
// for it.
TEST_F(OutputTargets, CharacterDeviceStaysADevice) {
  const std::string null_device = tmp / "null";
  if (::mknod(null_device.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0)
    GTEST_SKIP() << "cannot make a device node: " << std::strerror(errno);
  const CliResult r = run_cli({{"sign", tree, "-q", "-o", null_device}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(is(null_device, S_IFCHR));
  EXPECT_EQ(names_in(tmp.path()), (std::vector<std::string>{"null", "tree"}));
}

TEST_F(OutputTargets, PipesGetTheLines) {
  // A FIFO whose reader is there first, as with -o >(cmd).
  const std::string fifo = tmp / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  CliResult r = run_cli({{"sign", tree, "-q", "-o", fifo}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  char got[4096];
  const ssize_t n = ::read(reader, got, sizeof got);
  ::close(reader);
  EXPECT_EQ(std::string(got, n > 0 ? n : 0), signatures);
  EXPECT_TRUE(is(fifo, S_IFIFO));

  // A link that leads to standard output, as /dev/stdout does.
  const std::string to_stdout = tmp / "stdout";
  ASSERT_EQ(::symlink("/proc/self/fd/1", to_stdout.c_str()), 0);
  r = run_cli({{"sign", tree, "-q", "-o", to_stdout}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, signatures);
  EXPECT_TRUE(is(to_stdout, S_IFLNK));
  EXPECT_EQ(names_in(tmp.path()),
            (std::vector<std::string>{"fifo", "stdout", "tree"}));
}

// /dev/stdout leads to /proc/self/fd/1, a link whose size as lstat gives
// it (64) says nothing of its text: standard output redirected to a file
// with a long path must still be followed to that file.
TEST_F(OutputTargets, StandardOutputToALongPathIsWritten) {
  const std::string folder = tmp / std::string(120, 'd');
  std::filesystem::create_directories(folder);
  const std::string file = folder + "/out.txt";
  const std::string from = tmp / "from.txt";
  test::put_bytes(from, "Gray|4256003008324661C\r\n");
  struct Case {
    const char* what;
    std::string call;
    std::string written;
  };
  const std::vector<Case> cases = {
      {"sign", "sign '" + tree + "' -q -o /dev/stdout", signatures},
      {"db merge", "db merge /dev/stdout '" + from + "'",
       "Gray|4256003008324661C\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(file);
    const CliResult r = run_cli({{"-c", test::program_in_shell() + " " +
                                            c.call + " > '" + file + "'"},
                                 "/bin/sh"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(read_bytes(file), c.written);
  }
}

TEST_F(OutputTargets, LinkIsFollowedAndItsFileReplacedInItsFolder) {
  std::filesystem::create_directories(tmp / "keep");
  const std::string file = tmp / "keep/db.txt";
  test::put_bytes(file, "earlier\r\n");
  const std::string link = tmp / "link.txt";
  ASSERT_EQ(::symlink("keep/db.txt", link.c_str()), 0);
  const CliResult r = run_cli({{"sign", tree, "-q", "-o", link}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(is(link, S_IFLNK));
  EXPECT_EQ(read_bytes(file), signatures);
  EXPECT_EQ(names_in(tmp / "keep"), std::vector<std::string>{"db.txt"});
}

#endif

// An output that cannot be written is named at once, before the walk
// (whose summary line never comes), and nothing is written.
#ifdef _WIN32
// Windows reports a file taken for a folder as a path that is not there.
constexpr int kFileAsFolder = ENOENT;
#else
constexpr int kFileAsFolder = ENOTDIR;
#endif

TEST_F(OutputTargets, UnwritableTargetIsRefusedBeforeTheWalk) {
  std::filesystem::create_directories(tmp / "dir");
  struct Case {
    std::string target;
    int err;
  };
  const std::vector<Case> cases = {
      {tmp / "dir", EISDIR},
      {tmp / "missing/out.txt", ENOENT},
      {tree + "/a.exe/out.txt", kFileAsFolder},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const CliResult r = run_cli({{"sign", tree, "-o", c.target}});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(output_lines(r.err),
              std::vector<std::string>{"varniskii-cli: sign: cannot write " +
                                       c.target + ": " + std::strerror(c.err)});
  }
  EXPECT_TRUE(names_in(tmp / "dir").empty());
  EXPECT_EQ(names_in(tmp.path()), (std::vector<std::string>{"dir", "tree"}));
}

}  // namespace
}  // namespace varniskii
