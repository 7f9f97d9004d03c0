#include "core/directory_walk.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "core/directory.h"
#include "core/file_io.h"
#include "core/signature_key.h"
#include "core/stop_flag.h"
#include "tests/core/pe_builder.h"

namespace varniskii {
namespace {

using test::PeBuilder;
using test::TempDir;
using test::write_file;

// The smallest complete PE layout: the header block at offset 4 ends at
// 252, no sections, so a file of 299 or 300 bytes is whole and every byte
// from 252 on is zero.
std::vector<std::uint8_t> tiny_pe(std::uint32_t entry, std::size_t size) {
  return PeBuilder().lfanew(4).entry_point(entry).size(size).build();
}

// Records what the walk asks of its host. "E" in the log is one
// process_events call; any other log entry is an examined path.
class RecordingHost : public Host {
 public:
  std::vector<std::string> log;
  std::vector<std::string> examined;
  std::vector<std::string> unreadable;
  std::vector<int> unreadable_errors;
  int events = 0;
  // The process_events call (counted from 1) during which a nested Stop
  // click sets the stop flag; 0 for never.
  int stop_at_event = 0;
  // Runs during every process_events call, as a nested handler would.
  std::function<void()> on_event;

  void examining(const std::string& path) override {
    log.push_back(path);
    examined.push_back(path);
  }
  void process_events() override {
    log.push_back("E");
    if (++events == stop_at_event) stop_flag = 1;
    if (on_event) on_event();
  }
  void unreadable_directory(const std::string& path, int err) override {
    unreadable.push_back(path);
    unreadable_errors.push_back(err);
  }
  void unreadable_file(const std::string& path, int err) override {
    unreadable_files.push_back(path + ": " + std::strerror(err));
  }
  void directory_cycle(const std::string& path,
                       const std::string& again) override {
    cycles.push_back(path + " is " + again);
  }
  std::vector<std::string> unreadable_files;
  std::vector<std::string> cycles;
};

// Entry names of a directory in the order the file system enumerates them.
std::vector<std::string> listing(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return names;
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(d);
  return names;
}

std::vector<std::string> paths_of(const std::vector<SignatureLine>& lines) {
  std::vector<std::string> paths;
  for (const auto& line : lines) paths.push_back(line.left);
  return paths;
}

std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

class DirectoryWalk : public ::testing::Test {
 protected:
  void SetUp() override { stop_flag = 0; }
  void TearDown() override { stop_flag = 0; }

  std::string mkdir(const std::string& relative) {
    const std::string path = tmp_ / relative;
    std::filesystem::create_directories(path);
    return path;
  }
  std::string pe(const std::string& relative, std::uint32_t entry = 256,
                 std::size_t size = 300) {
    return write_file(tmp_ / relative, tiny_pe(entry, size));
  }
  std::string file(const std::string& relative, const std::string& text) {
    return write_file(tmp_ / relative,
                      std::vector<std::uint8_t>(text.begin(), text.end()));
  }
  std::vector<SignatureLine> walk(const std::string& dir, RecordingHost& host,
                                  const std::string& pattern = "*.*",
                                  int jobs = 1) {
    std::vector<SignatureLine> lines;
    scan_directorycrc(dir, pattern, lines, host, WalkOptions{jobs});
    return lines;
  }
  const std::string& root() const { return tmp_.path(); }

  TempDir tmp_;
};

// The walk order is the file system's own: a directory's files in
// enumeration order, then its subdirectories in enumeration order, each
// walked completely before the next.
void expected_order(const std::string& dir, std::vector<std::string>& out) {
  const auto names = listing(dir);
  for (const auto& name : names)
    if (!is_directory(dir + "/" + name)) out.push_back(dir + "/" + name);
  for (const auto& name : names)
    if (is_directory(dir + "/" + name)) expected_order(dir + "/" + name, out);
}

TEST_F(DirectoryWalk, FilesBeforeSubdirectoriesDepthFirstInEnumerationOrder) {
  // Every file is a dotted, admissible PE, so every file gives a line.
  mkdir("sub1/inner");
  mkdir("sub2");
  mkdir("data.old/more");
  for (const char* name :
       {"f1.exe", "f2.exe", "f3.dll", "f4.exe", "f5.sys", "f6.exe",
        "sub1/g1.exe", "sub1/g2.exe", "sub1/inner/h.exe", "sub2/k.exe",
        "data.old/d.exe", "data.old/more/e.exe"})
    pe(name);
  std::vector<std::string> expected;
  expected_order(root(), expected);

  RecordingHost host;
  const auto lines = walk(root(), host);
  EXPECT_EQ(paths_of(lines), expected);
  for (const auto& line : lines) {
    std::string key;
    ASSERT_EQ(newcrc(line.left, key), 0);
    EXPECT_EQ(line.key, key) << line.left;
  }
}

TEST_F(DirectoryWalk, OnlyDottedNamesAreExamined) {
  pe("setup");
  pe("setup.exe");
  pe(".hidden");
  RecordingHost host;
  EXPECT_EQ(
      sorted(paths_of(walk(root(), host))),
      (std::vector<std::string>{root() + "/.hidden", root() + "/setup.exe"}));
  EXPECT_EQ(
      sorted(host.examined),
      (std::vector<std::string>{root() + "/.hidden", root() + "/setup.exe"}));
}

TEST_F(DirectoryWalk, PatternReachesSubdirectoriesAndIgnoresCase) {
  mkdir("sub");
  pe("a.EXE");
  pe("b.dll");
  pe("sub/c.exe");
  pe("sub/d.dll");
  RecordingHost host;
  EXPECT_EQ(
      paths_of(walk(root(), host, "*.exe")),
      (std::vector<std::string>{root() + "/a.EXE", root() + "/sub/c.exe"}));
}

struct AdmissionCase {
  const char* what;
  std::uint32_t entry;
  std::uint64_t size;
  const char* key;  // nullptr: skipped
};

void PrintTo(const AdmissionCase& c, std::ostream* os) { *os << c.what; }

class WalkAdmission : public DirectoryWalk,
                      public ::testing::WithParamInterface<AdmissionCase> {};

TEST_P(WalkAdmission, AdmitsByTheRules) {
  const AdmissionCase& c = GetParam();
  const std::string path = tmp_ / "file.exe";
  write_file(path, tiny_pe(c.entry, std::min<std::uint64_t>(c.size, 1024)));
  // Larger sizes are sparse: only the size matters, not the bytes.
  if (c.size > 1024) ASSERT_EQ(::truncate(path.c_str(), c.size), 0);

  RecordingHost host;
  const auto lines = walk(root(), host);
  // Every examined entry is shown, skipped or not.
  EXPECT_EQ(host.examined, std::vector<std::string>{path});
  if (c.key == nullptr) {
    EXPECT_TRUE(lines.empty()) << c.what;
  } else {
    ASSERT_EQ(lines.size(), 1u) << c.what;
    EXPECT_EQ(lines[0].left, path) << c.what;
    EXPECT_EQ(lines[0].key, c.key) << c.what;
  }
}

// Keys: "4" (e_lfanew), the entry offset, "0" "0" (no sections), the size
// field, then the CRC-32 of the zero bytes from the entry on.
INSTANTIATE_TEST_SUITE_P(
    Boundaries, WalkAdmission,
    ::testing::Values(
        AdmissionCase{"299 bytes is too small", 256, 299, nullptr},
        // 44 zero bytes: CRC 8324661C.
        AdmissionCase{"300 bytes is enough", 256, 300, "4256003008324661C"},
        AdmissionCase{"entry offset 0", 0, 300, nullptr},
        AdmissionCase{"entry offset 2", 2, 300, nullptr},
        // Bytes 3 to 299 take in the header: "PE", machine, magic, entry.
        AdmissionCase{"entry offset 3", 3, 300, "430030028287DD1"},
        // The last 3 bytes, all zero: CRC FF41D912.
        AdmissionCase{"entry offset = size - 3", 297, 300, "429700300FF41D912"},
        AdmissionCase{"entry offset = size - 2", 298, 300, nullptr},
        AdmissionCase{"entry offset = size", 300, 300, nullptr},
        // The size counts as a signed 32-bit value: top bit set is negative.
        AdmissionCase{"2 GiB + 300 bytes", 256, (1ull << 31) + 300, nullptr},
        // Only the low 32 bits count: 300. 8192 zero bytes: CRC D8F49994.
        AdmissionCase{"4 GiB + 300 bytes", 256, (1ull << 32) + 300,
                      "425600300D8F49994"}));

TEST_F(DirectoryWalk, NonPeFilesAreShownAndSkipped) {
  file("notes.txt", "hello");
  file("mz.exe", "MZ" + std::string(398, '\0'));  // no PE header
  const std::string good = pe("good.exe");
  RecordingHost host;
  const auto lines = walk(root(), host);
  EXPECT_EQ(paths_of(lines), std::vector<std::string>{good});
  EXPECT_EQ(sorted(host.examined),
            (std::vector<std::string>{root() + "/good.exe", root() + "/mz.exe",
                                      root() + "/notes.txt"}));
}

TEST_F(DirectoryWalk, StatusTextPrecededByEventsForEveryDottedFile) {
  mkdir("sub.dir");
  pe("a.exe");
  pe("plain");
  file("b.txt", "x");
  RecordingHost host;
  walk(root(), host);
  // In enumeration order, directories and undotted names left out.
  std::vector<std::string> expected;
  for (const auto& name : listing(root()))
    if (name == "a.exe" || name == "b.txt")
      expected.push_back(root() + "/" + name);
  EXPECT_EQ(host.examined, expected);
  // Pending events are handled before each entry is examined, so a Stop
  // click is seen between files.
  for (std::size_t i = 0; i < host.log.size(); ++i)
    if (host.log[i] != "E") {
      ASSERT_GT(i, 0u);
      EXPECT_EQ(host.log[i - 1], "E") << host.log[i];
    }
}

TEST_F(DirectoryWalk, DottedSubdirectoryIsWalkedNotExamined) {
  mkdir("data.old");
  const std::string a = pe("a.exe");
  const std::string b = pe("data.old/b.exe");
  RecordingHost host;
  EXPECT_EQ(paths_of(walk(root(), host)), (std::vector<std::string>{a, b}));
  EXPECT_EQ(host.examined, (std::vector<std::string>{a, b}));
}

TEST_F(DirectoryWalk, FolderEndingInSlashGetsNoSecondSlash) {
  mkdir("sub");
  const std::string a = pe("a.exe");
  const std::string b = pe("sub/b.exe");
  RecordingHost host;
  EXPECT_EQ(paths_of(walk(root() + "/", host)),
            (std::vector<std::string>{a, b}));
  EXPECT_EQ(host.examined, (std::vector<std::string>{a, b}));
}

TEST_F(DirectoryWalk, StopKeepsLinesSoFarAndEndsTheDirectory) {
  mkdir("sub");
  for (const char* name : {"f1.exe", "f2.exe", "f3.exe", "f4.exe", "sub/x.exe"})
    pe(name);
  std::vector<std::string> files;
  for (const auto& name : listing(root()))
    if (name != "sub") files.push_back(root() + "/" + name);

  // Events: 1 entering the folder, 2 before the first file, 3 before the
  // second. A click handled at 3 lets the second file finish; the third
  // entry sees the flag, and neither the rest nor "sub" is examined.
  RecordingHost host;
  host.stop_at_event = 3;
  const auto lines = walk(root(), host);
  EXPECT_EQ(paths_of(lines), (std::vector<std::string>{files[0], files[1]}));
  EXPECT_EQ(host.examined, (std::vector<std::string>{files[0], files[1]}));
  EXPECT_EQ(host.events, 3);
}

TEST_F(DirectoryWalk, StopStillListsTheRemainingSiblingDirectories) {
  mkdir("A");
  mkdir("B");
  mkdir("C");
  // Give each folder its part by where the file system lists it.
  const auto order = listing(root());
  ASSERT_EQ(order.size(), 3u);
  const std::string stopped = order[0], undotted = order[1], dotted = order[2];
  // The first folder is stopped in after its first file.
  pe(stopped + "/f1.exe");
  pe(stopped + "/f2.exe");
  mkdir(stopped + "/inner");
  pe(stopped + "/inner/h.exe");
  // A folder whose file listing is empty goes on to its subdirectories;
  // "deep" holds an entry, so its walk ends there without descending.
  file(undotted + "/plain", "no dot, never examined");
  mkdir(undotted + "/deep/deeper");
  pe(undotted + "/deep/k.exe");
  pe(undotted + "/deep/deeper/m.exe");
  // A folder whose file listing holds only a dotted folder: the listing is
  // not empty, so the walk ends there too and "more.d" is never entered.
  mkdir(dotted + "/more.d");
  pe(dotted + "/more.d/n.exe");

  std::string first;
  for (const auto& name : listing(root() + "/" + stopped))
    if (name != "inner") {
      first = root() + "/" + stopped + "/" + name;
      break;
    }

  // Events: 1 the root, 2 the first folder, 3 before its first file.
  RecordingHost host;
  host.stop_at_event = 3;
  const auto lines = walk(root(), host);
  EXPECT_EQ(paths_of(lines), std::vector<std::string>{first});
  // After the stopped file: entering the undotted folder, its "deep"
  // folder and the last folder, and nothing examined in any of them.
  const std::vector<std::string> expected_log = {"E", "E", "E", first,
                                                 "E", "E", "E"};
  EXPECT_EQ(host.log, expected_log);
}

TEST_F(DirectoryWalk, MissingFolderYieldsNothingAndIsReported) {
  RecordingHost host;
  const std::string missing = root() + "/missing";
  EXPECT_TRUE(walk(missing, host).empty());
  EXPECT_TRUE(host.examined.empty());
  ASSERT_EQ(host.unreadable.size(), 1u);
  EXPECT_EQ(host.unreadable[0].rfind(missing, 0), 0u) << host.unreadable[0];
  EXPECT_EQ(host.unreadable_errors[0], ENOENT);
}

// A folder removed after its parent was listed is simply gone, as a file
// removed then is: nothing is named and the walk is not incomplete.
TEST_F(DirectoryWalk, SubdirectoryThatVanishesIsSimplyGone) {
  const std::string keep = pe("keep.exe");
  // Removed after the folder was listed, before its walk starts: the files
  // of a folder are examined before any subdirectory is entered.
  for (int jobs : {1, 2}) {
    SCOPED_TRACE(jobs);
    mkdir("victim/inner");
    pe("victim/x.exe");
    RecordingHost host;
    host.on_event = [&] {
      if (!host.examined.empty()) std::filesystem::remove_all(root() + "/victim");
    };
    std::vector<SignatureLine> lines;
    WalkStats stats;
    scan_directorycrc(root(), "*.*", lines, host, WalkOptions{jobs}, &stats);
    EXPECT_EQ(paths_of(lines), std::vector<std::string>{keep});
    EXPECT_EQ(host.unreadable, std::vector<std::string>{});
    EXPECT_EQ(stats.unreadable_directories, 0u);
    EXPECT_FALSE(stats.incomplete());
  }
}

TEST_F(DirectoryWalk, UnreadableSubdirectoryYieldsNothing) {
  mkdir("locked");
  pe("locked/x.exe");
  const std::string keep = pe("keep.exe");
  ASSERT_EQ(::chmod((root() + "/locked").c_str(), 0), 0);
  if (DIR* d = ::opendir((root() + "/locked").c_str())) {
    ::closedir(d);
    ::chmod((root() + "/locked").c_str(), 0755);
    GTEST_SKIP() << "this user can read a mode 000 folder";
  }
  RecordingHost host;
  const auto lines = walk(root(), host);
  ::chmod((root() + "/locked").c_str(), 0755);
  EXPECT_EQ(paths_of(lines), std::vector<std::string>{keep});
  EXPECT_EQ(host.unreadable.size(), 1u);
}

// Below the chosen folder links to directories are counted, not followed:
// followed, they fan out and escape the tree. Links to files are keyed.
// The chosen folder itself may be a link.
// A file that cannot be opened is named and counted, in walk order
// whatever the threads; one removed after it was listed is simply gone.
TEST_F(DirectoryWalk, UnopenableFilesAreReportedAndGoneFilesAreNot) {
  const std::string keep = pe("keep.exe");
  const std::string gone = pe("gone.exe");
  const std::string locked1 = pe("locked1.exe");
  const std::string locked2 = pe("locked2.dll");
  std::vector<std::string> expected_reports;
  for (const auto& name : listing(root())) {
    const std::string path = root() + "/" + name;
    if (name.rfind("locked", 0) == 0) {
      ::chmod(path.c_str(), 0);
      expected_reports.push_back(path + ": " + std::strerror(EACCES));
    }
  }
  // Running as root reads them anyway: only the removed file is tested.
  if (::access(locked1.c_str(), R_OK) == 0) expected_reports.clear();
  for (int jobs : {1, 2}) {
    SCOPED_TRACE(jobs);
    pe("gone.exe");
    RecordingHost host;
    // The second pump comes before the first file, after the listing.
    host.on_event = [&] {
      if (host.events == 2) ::unlink(gone.c_str());
    };
    std::vector<SignatureLine> lines;
    WalkStats stats;
    scan_directorycrc(root(), "*.*", lines, host, WalkOptions{jobs}, &stats);
    const std::vector<std::string> readable =
        expected_reports.empty() ? sorted({keep, locked1, locked2})
                                 : std::vector<std::string>{keep};
    EXPECT_EQ(sorted(paths_of(lines)), readable);
    EXPECT_EQ(host.unreadable_files, expected_reports);
    EXPECT_EQ(stats.unreadable_files, expected_reports.size());
    EXPECT_EQ(stats.entries, 4u);
    EXPECT_EQ(stats.unreadable_directories, 0u);
  }
  ::chmod(locked1.c_str(), 0644);
  ::chmod(locked2.c_str(), 0644);
}

TEST_F(DirectoryWalk, LinksToDirectoriesBelowTheFolderAreNotFollowed) {
  mkdir("a");
  mkdir("b");
  pe("a/x.exe");
  pe("b/y.exe", 260, 400);
  ASSERT_EQ(::symlink("..", (root() + "/a/up").c_str()), 0);
  ASSERT_EQ(::symlink(".", (root() + "/a/self.d").c_str()), 0);
  ASSERT_EQ(::symlink("b", (root() + "/link_to_b").c_str()), 0);
  ASSERT_EQ(::symlink("/", (root() + "/b/escape").c_str()), 0);
  ASSERT_EQ(::symlink("a/x.exe", (root() + "/alias.exe").c_str()), 0);
  ASSERT_EQ(::symlink("nowhere", (root() + "/dead.exe").c_str()), 0);

  RecordingHost host;
  std::vector<SignatureLine> lines;
  WalkStats stats;
  scan_directorycrc(root(), "*.*", lines, host, {}, &stats);
  EXPECT_EQ(sorted(paths_of(lines)),
            (std::vector<std::string>{root() + "/a/x.exe",
                                      root() + "/alias.exe",
                                      root() + "/b/y.exe"}));
  EXPECT_EQ(stats.links_not_followed, 4u);
  // Only regular files and links to them are examined: the dotted link to
  // a directory is not, the dangling link is (and gives nothing).
  EXPECT_EQ(stats.entries, 4u);
  EXPECT_FALSE(stats.incomplete());

  RecordingHost through_link;
  EXPECT_EQ(paths_of(walk(root() + "/link_to_b", through_link)),
            std::vector<std::string>{root() + "/link_to_b/y.exe"});
}

// Every entry, each time it is asked, also when the listing takes the
// kernel several reads (1,500 long names).
TEST_F(DirectoryWalk, ADirectoryListsEveryEntryEachTimeItIsAsked) {
  std::vector<std::string> expected = {".hidden", "a.txt", "sub"};
  file("a.txt", "x");
  file(".hidden", "x");
  mkdir("sub");
  const std::string pad(60, 'n');
  for (int i = 0; i < 1500; ++i) {
    expected.push_back(pad + std::to_string(i) + ".dll");
    file(expected.back(), "");
  }
  std::unique_ptr<Directory> dir;
  ASSERT_EQ(Directory::open_root(root(), dir), 0);
  for (int i = 0; i < 3; ++i) {
    std::vector<DirectoryEntry> entries;
    ASSERT_EQ(dir->list(entries), 0);
    std::vector<std::string> names;
    for (const DirectoryEntry& e : entries) names.push_back(e.name);
    EXPECT_EQ(sorted(names), sorted(expected)) << "listing " << i + 1;
  }
}

// Unmounts a bind mount when the test ends, however it ends.
struct BindMount {
  std::string at;
  int error = 0;
  BindMount(const std::string& from, const std::string& to) : at(to) {
    if (::mount(from.c_str(), to.c_str(), nullptr, MS_BIND, nullptr) != 0)
      error = errno;
  }
  ~BindMount() {
    if (error == 0) ::umount2(at.c_str(), MNT_DETACH);
  }
};

TEST_F(DirectoryWalk, ABindMountOfAFolderItIsInIsCountedNamedAndNotWalked) {
  mkdir("a/loop");
  mkdir("a/b");
  pe("x.exe");
  pe("a/y.exe", 260, 400);
  const BindMount cycle(root(), root() + "/a/loop");
  if (cycle.error != 0)
    GTEST_SKIP() << "bind mounts not permitted here: "
                 << std::strerror(cycle.error);
  const BindMount parent(root() + "/a", root() + "/a/b");
  ASSERT_EQ(parent.error, 0) << std::strerror(parent.error);
  for (int jobs : {1, 2}) {
    SCOPED_TRACE(jobs);
    RecordingHost host;
    std::vector<SignatureLine> lines;
    WalkStats stats;
    scan_directorycrc(root(), "*.*", lines, host, WalkOptions{jobs}, &stats);
    EXPECT_EQ(sorted(paths_of(lines)),
              (std::vector<std::string>{root() + "/a/y.exe",
                                        root() + "/x.exe"}));
    EXPECT_EQ(stats.cycles_not_followed, 2u);
    EXPECT_EQ(sorted(host.cycles),
              (std::vector<std::string>{
                  root() + "/a/b/ is " + root() + "/a/",
                  root() + "/a/loop/ is " + root() + "/"}));
    EXPECT_FALSE(stats.incomplete());
  }
}

TEST_F(DirectoryWalk, FifosAreNeverOpened) {
  mkdir("sub");
  ASSERT_EQ(::mkfifo((root() + "/pipe.exe").c_str(), 0644), 0);
  ASSERT_EQ(::mkfifo((root() + "/sub/pipe.dll").c_str(), 0644), 0);
  const std::string a = pe("a.exe");
  const std::string b = pe("sub/b.exe");
  // Opening a FIFO for reading blocks until a writer comes: a walk that
  // opened one would never return.
  RecordingHost host;
  EXPECT_EQ(paths_of(walk(root(), host)), (std::vector<std::string>{a, b}));
  EXPECT_EQ(std::count(host.examined.begin(), host.examined.end(),
                       root() + "/pipe.exe"),
            1);
}

TEST_F(DirectoryWalk, HelperThreadsKeepTheLinesAndTheirOrder) {
  // A few thousand small files over nested folders: PE files that pass,
  // PE files that fail an admission rule, and files that are no PE at all.
  std::size_t admitted = 0;
  for (int d = 0; d < 30; ++d) {
    const std::string dir = "d" + std::to_string(d) +
                            (d % 3 == 0 ? "/nested" + std::to_string(d) : "");
    mkdir(dir);
    for (int f = 0; f < 100; ++f) {
      const std::string name = dir + "/f" + std::to_string(f) + ".exe";
      switch (f % 4) {
        case 0:
          file(name, "not a PE file " + name);
          break;
        case 1:
          pe(name, 256, 299);  // too small
          break;
        default:
          pe(name, 252 + f, 300 + 7 * f + d);
          ++admitted;
      }
    }
  }
  RecordingHost one, two;
  const auto inline_lines = walk(root(), one, "*.*", 1);
  const auto threaded_lines = walk(root(), two, "*.*", 2);
  ASSERT_EQ(inline_lines.size(), admitted);
  ASSERT_EQ(threaded_lines.size(), inline_lines.size());
  for (std::size_t i = 0; i < inline_lines.size(); ++i) {
    EXPECT_EQ(threaded_lines[i].left, inline_lines[i].left) << i;
    EXPECT_EQ(threaded_lines[i].key, inline_lines[i].key) << i;
  }
  EXPECT_EQ(two.examined, one.examined);
}

}  // namespace
}  // namespace varniskii
