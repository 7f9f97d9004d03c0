#include "core/output_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/core/pe_builder.h"
#include "tests/core/test_files.h"

namespace varniskii {
namespace {

using test::names_in;
using test::put_bytes;
using test::read_bytes;
using test::TempDir;

constexpr char kBytes[] = "C:/a/setup.exe|12345678\r\n";

struct stat lstat_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}

// Special files must stay what they are; the old save renamed a regular
// file over each of them (as root, over /dev/null itself).
TEST(OutputFile, DevicesAndPipesAreWrittenToAndStayWhatTheyAre) {
  TempDir tmp;
  // The same device as /dev/null, made here so the real one is never at
  // stake. Needs the right to make device nodes (root).
  const std::string null_device = tmp / "null";
  if (::mknod(null_device.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0)
    GTEST_SKIP() << "cannot make a device node: " << std::strerror(errno);
  EXPECT_EQ(save_output(kBytes, null_device), 0);
  EXPECT_TRUE(S_ISCHR(lstat_of(null_device).st_mode));

  const std::string fifo = tmp / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The reader is there first, so the writer's open does not wait; what
  // the save writes fits in the pipe.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(save_output(kBytes, fifo), 0);
  char got[256] = {};
  EXPECT_EQ(::read(reader, got, sizeof got - 1), ssize_t(sizeof kBytes - 1));
  EXPECT_STREQ(got, kBytes);
  ::close(reader);
  EXPECT_TRUE(S_ISFIFO(lstat_of(fifo).st_mode));

  // Nothing listens: the kernel's refusal, and the socket left alone.
  const std::string socket_path = tmp / "socket";
  const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(save_output(kBytes, socket_path), ENXIO);
  EXPECT_TRUE(S_ISSOCK(lstat_of(socket_path).st_mode));
  ::close(s);

  EXPECT_EQ(names_in(tmp.path()),
            (std::vector<std::string>{"fifo", "null", "socket"}));
}

TEST(OutputFile, SymbolicLinkIsWrittenThroughAndStaysALink) {
  TempDir tmp;
  std::filesystem::create_directories(tmp / "real");
  std::filesystem::create_directories(tmp / "links");
  const std::string file = tmp / "real/db.txt";
  put_bytes(file, "earlier\r\n");
  struct Case {
    const char* what;
    std::string link;
    std::string to;
  };
  const std::vector<Case> cases = {
      {"absolute link", tmp / "links/abs", file},
      {"relative link", tmp / "links/rel", "../real/db.txt"},
      {"link to a link", tmp / "links/chain", "rel"},
      {"link to a missing file", tmp / "links/new", "../real/new.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(::symlink(c.to.c_str(), c.link.c_str()), 0);
    ASSERT_EQ(save_output(c.what, c.link), 0);
    EXPECT_TRUE(S_ISLNK(lstat_of(c.link).st_mode));
    EXPECT_EQ(read_bytes(c.link), c.what);
  }
  EXPECT_EQ(read_bytes(file), "link to a link");
  // The files were replaced in their own folder, with no temporary left.
  EXPECT_EQ(names_in(tmp / "real"), (std::vector<std::string>{"db.txt", "new.txt"}));
  EXPECT_EQ(names_in(tmp / "links"),
            (std::vector<std::string>{"abs", "chain", "new", "rel"}));
}

TEST(OutputFile, LinkLoopIsAnError) {
  TempDir tmp;
  const std::string a = tmp / "a", b = tmp / "b";
  ASSERT_EQ(::symlink("b", a.c_str()), 0);
  ASSERT_EQ(::symlink("a", b.c_str()), 0);
  EXPECT_EQ(check_output(a), ELOOP);
  EXPECT_EQ(save_output(kBytes, a), ELOOP);
  EXPECT_EQ(names_in(tmp.path()), (std::vector<std::string>{"a", "b"}));
}

TEST(OutputFile, ReplacedFileKeepsItsOwnerGroupAndMode) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file away";
  TempDir tmp;
  const std::string path = tmp / "db.txt";
  put_bytes(path, "earlier\r\n");
  ASSERT_EQ(::chown(path.c_str(), 1234, 5678), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  ASSERT_EQ(save_output(kBytes, path), 0);
  const struct stat st = lstat_of(path);
  EXPECT_EQ(read_bytes(path), kBytes);
  EXPECT_EQ(st.st_uid, 1234u);
  EXPECT_EQ(st.st_gid, 5678u);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// The check a command makes before its walk gives the error the save would.
TEST(OutputFile, CheckFindsWhatWouldStopTheSave) {
  TempDir tmp;
  std::filesystem::create_directories(tmp / "dir");
  put_bytes(tmp / "file", "x");
  const std::string dangling = tmp / "dangling";
  ASSERT_EQ(::symlink("missing/out.txt", dangling.c_str()), 0);
  struct Case {
    std::string path;
    int err;
  };
  const std::vector<Case> cases = {
      {tmp / "new.txt", 0},
      {tmp / "file", 0},
      {tmp / "dir", EISDIR},
      {tmp / "dir/", EISDIR},
      {tmp / "missing/out.txt", ENOENT},
      {tmp / "file/out.txt", ENOTDIR},
      {dangling, ENOENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(check_output(c.path), c.err);
    if (c.err != 0) EXPECT_EQ(save_output(kBytes, c.path), c.err);
  }
  // The check itself writes nothing.
  EXPECT_EQ(read_bytes(tmp / "file"), "x");
  EXPECT_EQ(names_in(tmp.path()),
            (std::vector<std::string>{"dangling", "dir", "file"}));
  EXPECT_TRUE(names_in(tmp / "dir").empty());
}

}  // namespace
}  // namespace varniskii
