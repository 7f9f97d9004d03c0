// A tree of everything that can go wrong below a folder a user points the
// tool at: link cycles, FIFOs, sockets, devices, sparse giant files, absurd
// section counts, files cut at every offset, hostile names, paths longer
// than PATH_MAX, files that vanish while the walk runs. sign and scan must
// end, with the right status and exactly the right lines.
#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <map>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "core/directory_walk.h"
#include "tests/cli/cli_runner.h"
#include "tests/core/pe_builder.h"
#include "tests/core/test_files.h"

namespace varniskii::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::string crc_hex(const Bytes& bytes) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::uint8_t b : bytes) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
  }
  char text[9];
  std::snprintf(text, sizeof text, "%08X", ~c);
  return text;
}

void write_at(int dirfd, const std::string& name, const Bytes& bytes) {
  const int fd = ::openat(dirfd, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0) << name << ": " << std::strerror(errno);
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()),
            static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

void make_dir(const std::string& path) {
  ASSERT_EQ(::mkdir(path.c_str(), 0755), 0) << path;
}

void make_link(const std::string& target, const std::string& path) {
  ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0) << path;
}

// A file of the small PE's bytes, grown sparsely to size.
void sparse_pe(const std::string& path, std::uint64_t size) {
  write_file(path, small_pe());
  ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(size)), 0) << path;
}

// Removes a tree through descriptors, so paths longer than PATH_MAX go too.
void remove_tree_at(int dirfd, const std::string& name) {
  const int fd = ::openat(dirfd, name.c_str(),
                          O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    ::unlinkat(dirfd, name.c_str(), 0);
    return;
  }
  DIR* dir = ::fdopendir(fd);
  std::vector<std::string> names;
  while (const dirent* d = ::readdir(dir)) {
    if (std::strcmp(d->d_name, ".") != 0 && std::strcmp(d->d_name, "..") != 0)
      names.emplace_back(d->d_name);
  }
  for (const std::string& n : names) {
    struct stat st;
    if (::fstatat(fd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISDIR(st.st_mode))
      remove_tree_at(fd, n);
    else
      ::unlinkat(fd, n.c_str(), 0);
  }
  ::closedir(dir);
  ::unlinkat(dirfd, name.c_str(), AT_REMOVEDIR);
}

// Removes a chain of directories, each holding files and at most one
// directory, however deep, with two descriptors and no recursion: each
// level's subdirectory is moved up beside it before it goes.
void remove_chain(const std::string& parent, const std::string& name) {
  const int top = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (top < 0) return;
  std::string current = name;
  for (int i = 0;; ++i) {
    const int fd = ::openat(top, current.c_str(),
                            O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) break;
    DIR* dir = ::fdopendir(fd);
    std::vector<std::pair<std::string, bool>> names;  // name, is a directory
    while (const dirent* d = ::readdir(dir)) {
      if (std::strcmp(d->d_name, ".") != 0 && std::strcmp(d->d_name, "..") != 0)
        names.emplace_back(d->d_name, d->d_type == DT_DIR);
    }
    const std::string next = "chain-" + std::to_string(i);
    for (const auto& [n, is_dir] : names) {
      if (is_dir)
        ::renameat(fd, n.c_str(), top, next.c_str());
      else
        ::unlinkat(fd, n.c_str(), 0);
    }
    ::closedir(dir);
    ::unlinkat(top, current.c_str(), AT_REMOVEDIR);
    current = next;
  }
  ::close(top);
}

std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

class HostileTree : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = tmp_ / "tree";
    make_dir(root_);
    build_links_and_cycles();
    build_non_regular_files();
    build_sizes();
    build_truncations();
    build_names();
    build_deep_path();
  }
  void TearDown() override { remove_tree_at(AT_FDCWD, root_ + "/deep"); }

  // Expects path (in the tree) to be signed with key.
  void expect(const std::string& relative, const std::string& key) {
    expected_.push_back({root_ + "/" + relative, key});
  }

  void build_links_and_cycles() {
    make_dir(root_ + "/cycle");
    make_dir(root_ + "/cycle/sub");
    write_file(root_ + "/cycle/in.exe", small_pe());
    make_link(".", root_ + "/cycle/self.d");
    make_link("..", root_ + "/cycle/sub/up.d");
    make_link("../..", root_ + "/cycle/sub/top");  // the walk's own root
    expect("cycle/in.exe", kSmallKey);

    make_dir(root_ + "/links");
    write_file(root_ + "/links/real.exe", small_pe());
    make_link("real.exe", root_ + "/links/alias.exe");  // a link to a file counts
    make_link("missing.exe", root_ + "/links/dangling.exe");
    make_link("loop2.exe", root_ + "/links/loop1.exe");
    make_link("loop1.exe", root_ + "/links/loop2.exe");
    expect("links/real.exe", kSmallKey);
    expect("links/alias.exe", kSmallKey);
  }

  // None of these may be opened: a FIFO would block, a device never ends.
  void build_non_regular_files() {
    const std::string dir = root_ + "/not-regular";
    make_dir(dir);
    ASSERT_EQ(::mkfifo((dir + "/pipe.exe").c_str(), 0644), 0);
    make_link("pipe.exe", dir + "/pipe_link.exe");
    make_link("/dev/zero", dir + "/zero.exe");

    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string sock_path = dir + "/sock.exe";
    ASSERT_LT(sock_path.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, sock_path.c_str(), sock_path.size() + 1);
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(sock);

    if (::mknod((dir + "/null.dev").c_str(), S_IFCHR | 0644, makedev(1, 3)) != 0)
      std::fprintf(stderr, "note: mknod not permitted here (%s); no device entry\n",
                   std::strerror(errno));
  }

  // Only the low 32 bits of a size count, as a signed value.
  void build_sizes() {
    const std::string dir = root_ + "/sizes";
    make_dir(dir);
    constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
    // 5 GiB: the size field is 1 GiB; the checksum reads a full 8192 bytes
    // (256 code bytes, then the sparse zeros).
    sparse_pe(dir + "/sparse5g.exe", 5 * kGiB);
    expect("sizes/sparse5g.exe", "645125122561073741824C6652F32");
    // 4 GiB + 768: the same size field as the 768-byte file, yet a longer
    // checksum run.
    sparse_pe(dir + "/wrap4g.exe", 4 * kGiB + 768);
    expect("sizes/wrap4g.exe", "64512512256768C6652F32");
    // 2 GiB + 768 is negative, 4 GiB + 100 is 100: both under 300, skipped.
    sparse_pe(dir + "/negative.exe", 2 * kGiB + 768);
    sparse_pe(dir + "/small4g.exe", 4 * kGiB + 100);

    // 65,535 sections, the whole table present: entry 0 maps 0x1000 to the
    // code after the table (312 + 65535 * 40 = 2621712); the last entry says
    // VirtualAddress 0x1000 (-> 2621712) and VirtualSize 0x80 (in no section).
    const std::uint32_t code = 312 + 65535 * 40;
    write_file(dir + "/many.exe",
               PeBuilder()
                   .lfanew(64)
                   .number_of_sections(65535)
                   .section({0x100, 0x1000, 0x100, code})
                   .entry_point(0x1000)
                   .u32_at(312 + 65534 * 40 + 8, 0x80)
                   .u32_at(312 + 65534 * 40 + 12, 0x1000)
                   .bytes_at(code, Bytes(256, 0xCC))
                   .size(code + 256)
                   .build());
    expect("sizes/many.exe", "64262171226217121282621968CE5BF46C");
  }

  // The small PE cut at every length. Until 515 bytes every cut is skipped:
  // under 300 by size, then the lost section entry leaves the entry point
  // at 4096 (or 0), and from 336 on the entry offset 512 has fewer than 3
  // bytes after it. From 515 on: the small key with the size and the CRC of
  // what is left of the code. A second folder holds the same cuts under
  // names that list in another order, so the probes run in another order.
  void build_truncations() {
    const Bytes full = small_pe();
    const std::pair<const char*, const char*> folders[] = {
        {"trunc", "%03zu.exe"}, {"trunc-other-order", "x%zu-cut.exe"}};
    for (const auto& [dir, format] : folders) {
      make_dir(root_ + "/" + dir);
      for (std::size_t n = 0; n <= full.size(); ++n) {
        char name[32];
        std::snprintf(name, sizeof name, format, n);
        write_file(root_ + "/" + dir + "/" + name,
                   Bytes(full.begin(), full.begin() + static_cast<long>(n)));
        if (n >= 515)
          expect(std::string(dir) + "/" + name,
                 "64512512256" + std::to_string(n) +
                     crc_hex(Bytes(full.begin() + 512,
                                   full.begin() + static_cast<long>(n))));
      }
    }
  }

  // Names are bytes: nothing is decoded, trimmed or split. CR and LF are
  // written as "?" so that one file stays one line; on the terminal (scan's
  // text) every other control byte is a "?" too, signature files keep it,
  // and a GBK name is shown as its text.
  void build_names() {
    const std::string dir = root_ + "/names";
    make_dir(dir);
    struct Name {
      std::string name, signed_as, shown_as;
    };
    const std::vector<Name> names = {
        {"\xFF\xFE\x80.exe", "\xFF\xFE\x80.exe", "\xFF\xFE?.exe"},  // not UTF-8
        // GBK: shown as its text ("测试")
        {"\xB2\xE2\xCA\xD4.exe", "\xB2\xE2\xCA\xD4.exe", "\xE6\xB5\x8B\xE8\xAF\x95.exe"},
        {"a|b.exe", "a|b.exe", "a|b.exe"},
        {"cr\rx.exe", "cr?x.exe", "cr?x.exe"},
        {"lf\nx.exe", "lf?x.exe", "lf?x.exe"},
        {"x.exe: Fake FOUND\ny.exe", "x.exe: Fake FOUND?y.exe",
         "x.exe: Fake FOUND?y.exe"},
        {"esc\x1B[2J\t.exe", "esc\x1B[2J\t.exe", "esc?[2J?.exe"},
        {"  lead.exe", "  lead.exe", "  lead.exe"},
        {"tail.exe  ", "tail.exe  ", "tail.exe  "},
        {"UPPER.EXE", "UPPER.EXE", "UPPER.EXE"},
        {".hidden", ".hidden", ".hidden"},
    };
    for (const Name& n : names) {
      write_file(dir + "/" + n.name, small_pe());
      expect("names/" + n.signed_as, kSmallKey);
      shown_as_[root_ + "/names/" + n.signed_as] = root_ + "/names/" + n.shown_as;
    }
    write_file(dir + "/nodot", small_pe());  // never examined
    make_dir(dir + "/dir.exe");              // a dotted directory is walked
    write_file(dir + "/dir.exe/inner.exe", small_pe());
    expect("names/dir.exe/inner.exe", kSmallKey);
  }

  // 24 levels of 200-byte names: no single path string can reach the file.
  void build_deep_path() {
    make_dir(root_ + "/deep");
    int fd = ::open((root_ + "/deep").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    const std::string level(200, 'd');
    std::string relative = "deep";
    for (int i = 0; i < 24; ++i) {
      ASSERT_EQ(::mkdirat(fd, level.c_str(), 0755), 0);
      const int next = ::openat(fd, level.c_str(), O_RDONLY | O_DIRECTORY);
      ::close(fd);
      fd = next;
      ASSERT_GE(fd, 0);
      relative += "/" + level;
    }
    write_at(fd, "bottom.exe", small_pe());
    ::close(fd);
    relative += "/bottom.exe";
    ASSERT_GT(root_.size() + relative.size(), static_cast<std::size_t>(PATH_MAX));
    expect(relative, kSmallKey);
  }

  std::vector<std::string> expected_sign_lines() const {
    std::vector<std::string> lines;
    for (const auto& [path, key] : expected_) lines.push_back(path + "|" + key);
    return sorted(lines);
  }

  TempDir tmp_;
  std::string root_;
  std::vector<std::pair<std::string, std::string>> expected_;  // path, key
  // A path as scan shows it, where that differs from the signed path.
  std::map<std::string, std::string> shown_as_;
};

void expect_clean_exit(const CliResult& r, int code) {
  EXPECT_FALSE(r.timed_out) << "hung; killed";
  EXPECT_TRUE(r.exited) << "killed by signal " << r.signal << "\n" << r.err;
  EXPECT_EQ(r.exit_code, code) << r.err;
}

TEST_F(HostileTree, SignListsExactlyTheAdmittedFilesInEveryRun) {
  std::string first;
  for (const char* jobs : {"1", "2", "8", "1", "2"}) {
    SCOPED_TRACE(std::string("--jobs ") + jobs);
    const CliResult r =
        run_cli({{"sign", root_, "-o", "-", "-q", "--jobs", jobs}});
    expect_clean_exit(r, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(sorted(output_lines(r.out, "\r\n")), expected_sign_lines());
    // Same tree, same listing order: the same bytes, whatever the threads.
    if (first.empty()) first = r.out;
    EXPECT_EQ(r.out, first);
  }

  // Into a file: the same bytes.
  const std::string file = tmp_ / "new.txt";
  const CliResult r = run_cli({{"sign", root_, "-o", file, "-q"}});
  expect_clean_exit(r, 0);
  EXPECT_EQ(read_bytes(file), first);
}

// The key cache changes nothing: once the tree is settled (two seconds
// old), the second scan takes every regular file from the cache and still
// gives the same bytes, with or without helpers.
TEST_F(HostileTree, TheKeyCacheGivesTheSameLines) {
  const std::string cache = tmp_ / "cache/keys";
  const CliResult plain =
      run_cli({{"sign", root_, "-o", "-", "-q", "--no-cache"}});
  expect_clean_exit(plain, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  for (const char* jobs : {"1", "1", "4", "4"}) {
    SCOPED_TRACE(std::string("--jobs ") + jobs);
    const CliResult r = run_cli(
        {{"sign", root_, "-o", "-", "--jobs", jobs, "--cache", cache}});
    expect_clean_exit(r, 0);
    EXPECT_EQ(r.out, plain.out);
  }
  const CliResult r = run_cli(
      {{"scan", root_, "--json", "-d", "/dev/null", "--cache", cache}});
  EXPECT_NE(r.out.find("\"from_cache\":"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("\"from_cache\":0,"), std::string::npos) << r.out;
}

TEST_F(HostileTree, ScanPrintsOneLinePerMatchWhateverTheNames) {
  struct Case {
    const char* database;
    int exit_code;
    std::map<std::string, std::string> names;  // key -> name shown
  };
  const std::vector<Case> cases = {
      {"Small|64512512256768CE5BF46C\r\nMany|64262171226217121282621968CE5BF46C"
       "\r\nSparse|645125122561073741824C6652F32\r\n",
       1,
       {{kSmallKey, "Small"},
        {"64262171226217121282621968CE5BF46C", "Many"},
        {"645125122561073741824C6652F32", "Sparse"}}},
      {"Other|64512512256768ce5bf46c\r\n", 0, {}},  // lowercase never matches
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.database);
    const std::string db = write_file(
        tmp_ / "db.txt", Bytes(c.database, c.database + std::strlen(c.database)));
    const CliResult r = run_cli({{"scan", root_, "-d", db, "-q"}});
    expect_clean_exit(r, c.exit_code);
    std::vector<std::string> want;
    for (const auto& [path, key] : expected_) {
      auto it = c.names.find(key);
      const auto shown = shown_as_.find(path);
      if (it != c.names.end())
        want.push_back((shown == shown_as_.end() ? path : shown->second) + ": " +
                       it->second + " FOUND");
    }
    EXPECT_EQ(sorted(output_lines(r.out)), sorted(want));

    // JSON: one object a line, whatever bytes the names hold.
    const CliResult j = run_cli({{"scan", root_, "-d", db, "-q", "--json"}});
    expect_clean_exit(j, c.exit_code);
    const std::vector<std::string> objects = output_lines(j.out);
    ASSERT_EQ(objects.size(), want.size() + 1);
    for (std::size_t i = 0; i < objects.size(); ++i) {
      const std::string& o = objects[i];
      const char* start = i + 1 < objects.size() ? "{\"path\":\"" : "{\"summary\":";
      EXPECT_EQ(o.rfind(start, 0), 0u) << o;
      EXPECT_TRUE(std::none_of(o.begin(), o.end(), [](char ch) {
        return static_cast<unsigned char>(ch) < 0x20;
      })) << o;
    }
  }
}

// A chain of 20,000 nested folders (deep enough to overflow the stack of a
// walk that recursed without bound): folders below kMaxWalkDepth levels
// are not entered, the first of them is named on standard error as lying
// that deep (not as a name too long, which it is not), and
// everything above is signed as usual. The tree was not fully read: exit
// status 2.
TEST(HostileTreeDepth, NestingBeyondTheDepthLimitEndsCleanly) {
  TempDir tmp;
  const std::string root = tmp / "chain";
  constexpr std::size_t kLevels = 20'000;
  make_dir(root);
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  std::string last_entered = root, first_refused;
  for (std::size_t level = 1; level <= kLevels; ++level) {
    ASSERT_EQ(::mkdirat(fd, "d", 0755), 0) << level;
    const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    fd = next;
    ASSERT_GE(fd, 0) << level;
    if (level < kMaxWalkDepth) last_entered += "/d";
    if (level == kMaxWalkDepth) first_refused = last_entered + "/d/";
    if (level == kMaxWalkDepth - 1 || level == kMaxWalkDepth || level == kLevels)
      write_at(fd, "x.exe", small_pe());
  }
  ::close(fd);

  const CliResult r = run_cli({{"sign", root, "-o", "-", "-q"}});
  remove_chain(tmp.path(), "chain");
  expect_clean_exit(r, 2);
  EXPECT_EQ(r.out, last_entered + "/x.exe|" + kSmallKey + "\r\n");
  EXPECT_EQ(r.err, "varniskii-cli: not entering directory " + first_refused +
                       ": it lies more than 1024 levels down\n");
}

// Files renamed over, deleted and recreated, and a directory moved to and
// fro while the walk runs. Every run must end cleanly; files that stayed
// keep their exact key; a churned file, when listed, has one of the keys
// of the contents it ever had.
TEST(HostileTreeRace, FilesThatVanishOrAreReplacedDuringTheWalk) {
  TempDir tmp;
  const std::string root = tmp / "race";
  make_dir(root);
  constexpr int kStable = 300, kChurned = 60;
  for (int i = 0; i < kStable; ++i)
    write_file(root + "/s" + std::to_string(i) + ".exe", small_pe());
  for (int i = 0; i < kChurned; ++i) {
    write_file(root + "/c" + std::to_string(i) + ".exe", small_pe());
    write_file(root + "/v" + std::to_string(i) + ".exe", small_pe());
  }
  make_dir(root + "/moving-a.d");
  write_file(root + "/moving-a.d/m.exe", small_pe());

  std::atomic<bool> done{false};
  std::thread churner([&] {
    const Bytes contents[2] = {small_pe(0xCC), small_pe(0x90)};
    for (unsigned round = 0; !done; ++round) {
      for (int i = 0; i < kChurned && !done; ++i) {
        const std::string c = root + "/c" + std::to_string(i);
        const std::string v = root + "/v" + std::to_string(i);
        write_file(c + "_next", contents[(round + i) % 2]);  // no dot: unseen
        ::rename((c + "_next").c_str(), (c + ".exe").c_str());
        if ((round + i) % 2) {
          ::unlink((v + ".exe").c_str());
        } else {
          write_file(v + "_next", contents[0]);
          ::rename((v + "_next").c_str(), (v + ".exe").c_str());
        }
      }
      const char* from = round % 2 ? "/moving-b.d" : "/moving-a.d";
      const char* to = round % 2 ? "/moving-a.d" : "/moving-b.d";
      ::rename((root + from).c_str(), (root + to).c_str());
    }
  });

  std::set<std::string> churned_paths;
  for (int i = 0; i < kChurned; ++i) {
    churned_paths.insert(root + "/c" + std::to_string(i) + ".exe");
    churned_paths.insert(root + "/v" + std::to_string(i) + ".exe");
  }
  churned_paths.insert(root + "/moving-a.d/m.exe");
  churned_paths.insert(root + "/moving-b.d/m.exe");

  for (const char* jobs : {"1", "2", "2", "2", "2"}) {
    SCOPED_TRACE(std::string("--jobs ") + jobs);
    const CliResult r =
        run_cli({{"sign", root, "-o", "-", "-q", "--jobs", jobs}});
    // A file removed before it was opened is simply gone; a folder moved
    // away before it was entered was not read.
    expect_clean_exit(r, r.err.empty() ? 0 : 2);
    for (const std::string& line : output_lines(r.err))
      EXPECT_EQ(line.rfind("varniskii-cli: cannot read directory " + root +
                               "/moving-", 0),
                0u)
          << line;
    // A listing taken while names come and go may show a churned name
    // twice; the files that stayed show once each.
    std::set<std::string> stable;
    for (const std::string& line : output_lines(r.out, "\r\n")) {
      const auto bar = line.find('|');
      ASSERT_NE(bar, std::string::npos) << line;
      const std::string path = line.substr(0, bar), key = line.substr(bar + 1);
      if (churned_paths.count(path)) {
        EXPECT_TRUE(key == kSmallKey || key == kNopKey) << line;
      } else {
        EXPECT_EQ(key, kSmallKey) << line;
        EXPECT_EQ(path.rfind(root + "/s", 0), 0u) << line;
        EXPECT_TRUE(stable.insert(path).second) << "twice: " << path;
      }
    }
    EXPECT_EQ(stable.size(), static_cast<std::size_t>(kStable));
  }
  done = true;
  churner.join();
}

// 19 folders side by side, each holding a file and two links to the next
// folder. Followed, the links fan out: 2^18 paths to the last folder, and
// a link to "/" would walk the whole machine. Below the chosen folder they
// are counted and not followed, so each real file gives one line. The time
// limit only guards against a hang.
TEST(HostileTreeLinks, LinksToFoldersFanOutNoMore) {
  TempDir tmp;
  const std::string root = tmp / "fan";
  make_dir(root);
  constexpr int kLevels = 19;
  std::vector<std::string> want;
  for (int i = 0; i < kLevels; ++i) {
    const std::string dir = root + "/L" + std::to_string(i);
    make_dir(dir);
    write_file(dir + "/f.exe", small_pe());
    want.push_back(dir + "/f.exe|" + kSmallKey);
    if (i + 1 < kLevels) {
      make_link("../L" + std::to_string(i + 1), dir + "/x");
      make_link("../L" + std::to_string(i + 1), dir + "/y.d");
    }
  }
  make_link("/", root + "/L0/escape");

  for (const char* jobs : {"1", "8"}) {
    SCOPED_TRACE(std::string("--jobs ") + jobs);
    CliRun run{{"sign", root, "-o", "-", "--jobs", jobs}};
    run.timeout_seconds = 60;
    const CliResult r = run_cli(run);
    expect_clean_exit(r, 0);
    EXPECT_EQ(sorted(output_lines(r.out, "\r\n")), sorted(want));
    EXPECT_NE(r.err.find("19 entries examined, 19 PE files fingerprinted, "
                         "0 unreadable files, 0 unreadable directories, "
                         "37 links not followed"),
              std::string::npos)
        << r.err;
  }
}

// A bind mount of the chosen folder inside it: a cycle no link check
// sees. The walk names it and counts it, and keys each file once.
TEST(HostileTreeLinks, ABindMountCycleIsNamedAndCounted) {
  TempDir tmp;
  const std::string root = tmp / "bound";
  make_dir(root);
  make_dir(root + "/sub");
  make_dir(root + "/sub/again");
  write_file(root + "/sub/f.exe", small_pe());
  if (::mount(root.c_str(), (root + "/sub/again").c_str(), nullptr, MS_BIND,
              nullptr) != 0)
    GTEST_SKIP() << "bind mounts not permitted here: " << std::strerror(errno);
  CliRun run{{"sign", root, "-o", "-"}};
  run.timeout_seconds = 60;
  const CliResult r = run_cli(run);
  ::umount2((root + "/sub/again").c_str(), MNT_DETACH);
  expect_clean_exit(r, 0);
  EXPECT_EQ(output_lines(r.out, "\r\n"),
            std::vector<std::string>{root + "/sub/f.exe|" + kSmallKey});
  EXPECT_NE(r.err.find("varniskii-cli: not following " + root +
                       "/sub/again/: it is " + root + "/ again"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("0 links not followed, 1 directory cycle not followed"),
            std::string::npos)
      << r.err;
}

// Thousands of folders with one file each, beside a chain of folders each
// with a side folder, walked with 8 helpers under a limit of 64 open
// files: queued files keep their folders open and the walk the folders
// above it, and neither may run out of descriptors. The output is the
// same, byte for byte, as without the limit.
TEST(HostileTreeDescriptors, LowOpenFileLimitChangesNothing) {
  TempDir tmp;
  const std::string root = tmp / "wide";
  make_dir(root);
  std::vector<std::string> want;
  constexpr int kFolders = 3000;
  for (int i = 0; i < kFolders; ++i) {
    const std::string dir = root + "/f" + std::to_string(i);
    make_dir(dir);
    write_file(dir + "/one.exe", small_pe());
    want.push_back(dir + "/one.exe|" + kSmallKey);
  }
  constexpr int kChain = 300;
  std::string dir = root + "/chain";
  make_dir(dir);
  for (int level = 0; level < kChain; ++level) {
    write_file(dir + "/c.exe", small_pe());
    want.push_back(dir + "/c.exe|" + kSmallKey);
    make_dir(dir + "/side");
    write_file(dir + "/side/s.exe", small_pe(0x90));
    want.push_back(dir + "/side/s.exe|" + kNopKey);
    dir += "/next";
    make_dir(dir);
  }

  CliRun limited{{"sign", root, "-o", "-", "-q", "--jobs", "8"}};
  limited.open_files_limit = 64;
  const CliResult low = run_cli(limited);
  const CliResult free = run_cli({{"sign", root, "-o", "-", "-q", "--jobs", "8"}});
  expect_clean_exit(free, 0);
  EXPECT_EQ(free.err, "");
  EXPECT_EQ(sorted(output_lines(free.out, "\r\n")), sorted(want));
  expect_clean_exit(low, 0);
  EXPECT_EQ(low.err.substr(0, 2000), "");
  EXPECT_EQ(low.out.size(), free.out.size());
  EXPECT_TRUE(low.out == free.out) << "outputs differ";
}

}  // namespace
}  // namespace varniskii::test
