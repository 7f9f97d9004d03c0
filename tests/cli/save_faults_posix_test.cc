// A save of a signature file that fails part-way (a file-size limit, a
// full file system) must be reported with exit status 2 and leave the
// earlier file byte for byte as it was: nothing half-written under the
// real name, no temporary file left behind.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <gtest/gtest.h>

#include "tests/cli/cli_runner.h"
#include "tests/core/pe_builder.h"
#include "tests/core/test_files.h"

namespace varniskii::test {
namespace {

constexpr char kEarlier[] = "Earlier|1\r\nkept|2\r\n";

// A folder of count copies of small_pe (kSmallKey), and the bytes
// sign writes for it, lines sorted.
class SignedTree {
 public:
  SignedTree(const TempDir& tmp, int count) : root_(tmp / "tree") {
    ::mkdir(root_.c_str(), 0755);
    const auto pe = small_pe();
    for (int i = 0; i < count; ++i) {
      const std::string path = root_ + "/f" + std::to_string(i) + ".exe";
      write_file(path, pe);
      lines_.push_back(path + "|" + kSmallKey);
      size_ += lines_.back().size() + 2;
    }
    std::sort(lines_.begin(), lines_.end());
  }
  const std::string& root() const { return root_; }
  const std::vector<std::string>& lines() const { return lines_; }
  std::size_t size() const { return size_; }

 private:
  std::string root_;
  std::vector<std::string> lines_;
  std::size_t size_ = 0;
};

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

TEST(SaveFaults, FileSizeLimitFailsTheSaveAndKeepsTheEarlierFile) {
  TempDir tmp;
  const SignedTree tree(tmp, 60);
  const std::string out_dir = tmp / "out";
  ASSERT_EQ(::mkdir(out_dir.c_str(), 0755), 0);
  const std::string target = out_dir + "/new.txt";

  struct Case {
    const char* what;
    rlim_t limit;
    bool fits;
  };
  const std::vector<Case> cases = {
      {"no byte may be written", 0, false},
      {"one byte", 1, false},
      {"half", tree.size() / 2, false},
      {"all but the last byte", tree.size() - 1, false},
      {"exactly the file", tree.size(), true},
  };
  for (const Case& c : cases) {
    for (bool earlier : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (earlier ? ", earlier file" : ", no file"));
      ::unlink(target.c_str());
      if (earlier) put_bytes(target, kEarlier);

      const CliResult r =
          run_cli({.args = {"sign", tree.root(), "-o", target, "-q"},
                   .file_size_limit = c.limit});
      EXPECT_FALSE(r.timed_out);
      ASSERT_TRUE(r.exited) << "signal " << r.signal;
      if (c.fits) {
        EXPECT_EQ(r.exit_code, 0) << r.err;
        std::vector<std::string> lines = output_lines(read_bytes(target), "\r\n");
        std::sort(lines.begin(), lines.end());
        EXPECT_EQ(lines, tree.lines());
      } else {
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_NE(r.err.find("cannot write " + target + ": " + std::strerror(EFBIG)),
                  std::string::npos)
            << r.err;
        if (earlier)
          EXPECT_EQ(read_bytes(target), kEarlier);
        else
          EXPECT_FALSE(exists(target));
      }
      // No temporary file stays behind, whatever happened.
      EXPECT_EQ(names_in(out_dir),
                (earlier || c.fits) ? std::vector<std::string>{"new.txt"}
                                    : std::vector<std::string>{});
    }
  }
}

// Needs the right to mount a small tmpfs; skipped where it is missing.
TEST(SaveFaults, FullFileSystemFailsTheSaveAndKeepsTheEarlierFile) {
  TempDir tmp;
  const SignedTree tree(tmp, 150);
  const std::string mount_point = tmp / "small";
  ASSERT_EQ(::mkdir(mount_point.c_str(), 0755), 0);
  if (::mount("tmpfs", mount_point.c_str(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
  struct Unmount {
    std::string path;
    ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
  } unmount{mount_point};

  const std::string target = mount_point + "/new.txt";
  put_bytes(target, kEarlier);
  // Fill the file system, then free one page: the save starts, then runs
  // out of space.
  const std::string filler = mount_point + "/filler";
  const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  const std::vector<char> page(4096, 'x');
  off_t filled = 0;
  for (ssize_t n; (n = ::write(fd, page.data(), page.size())) > 0;) filled += n;
  ASSERT_EQ(errno, ENOSPC);
  ASSERT_EQ(::ftruncate(fd, filled - 4096), 0);
  ::close(fd);
  ASSERT_GT(tree.size(), 4096u);

  const CliResult r = run_cli({{"sign", tree.root(), "-o", target, "-q"}});
  EXPECT_FALSE(r.timed_out);
  ASSERT_TRUE(r.exited) << "signal " << r.signal;
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("cannot write " + target + ": " + std::strerror(ENOSPC)),
            std::string::npos)
      << r.err;
  EXPECT_EQ(read_bytes(target), kEarlier);
  EXPECT_EQ(names_in(mount_point), (std::vector<std::string>{"filler", "new.txt"}));
}

}  // namespace
}  // namespace varniskii::test
