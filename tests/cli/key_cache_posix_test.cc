// The key cache from the outside: sign and scan give byte-identical
// results with it and without it, whatever happened to the files between
// scans (changes that keep some stamp equal included), to the cache file
// (damage, a newer version, a scan killed mid-write) or beside the scan
// (another one writing the same cache).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "core/uring_fingerprint.h"
#include "tests/cli/cli_runner.h"
#include "tests/core/pe_builder.h"
#include "tests/core/test_files.h"
#if VARNISKII_ARCHIVES
#include "tests/core/archive_builder.h"
#endif

namespace varniskii {
namespace {

using test::CliResult;
using test::CliRun;
using test::PeBuilder;
using test::small_pe;
using test::TempDir;
using test::write_file;

// Files are kept only once their stamps are older than the scan by the
// file system's granularity (two seconds): a fresh tree must settle first.
void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(2100)); }

struct Signed {
  std::string lines;  // the signature file's bytes
  std::uint64_t from_cache = 0;
  int exit_code = -1;
  std::string err;
};

// The N of the summary's ", N from the cache", 0 without one. Parsed by
// hand: two threads of one test read summaries at once, and std::regex
// shares libstdc++'s locale caches between threads unguarded.
std::uint64_t from_cache_count(const std::string& err) {
  const std::size_t end = err.find(" from the cache");
  if (end == std::string::npos) return 0;
  std::size_t begin = end;
  while (begin > 0 && err[begin - 1] >= '0' && err[begin - 1] <= '9') --begin;
  return begin == end ? 0 : std::stoull(err.substr(begin, end - begin));
}

// sign DIR to standard output; cache: --cache FILE, or "" for --no-cache.
Signed sign(const std::string& dir, const std::string& cache,
            std::vector<std::string> more = {}) {
  CliRun run;
  run.args = {"sign", dir, "-o", "-", "-j", "2"};
  if (cache.empty()) run.args.push_back("--no-cache");
  else run.args.insert(run.args.end(), {"--cache", cache});
  run.args.insert(run.args.end(), more.begin(), more.end());
  const CliResult r = test::run_cli(run);
  Signed s;
  s.lines = r.out;
  s.exit_code = r.exit_code;
  s.err = r.err;
  s.from_cache = from_cache_count(r.err);
  return s;
}

void set_mtime(const std::string& path, const struct timespec& mtime) {
  const struct timespec times[2] = {{0, UTIME_OMIT}, mtime};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

struct stat stat_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st;
}

// A PE of the small layout whose code (and so key) differs by byte; all
// are the same size.
std::vector<std::uint8_t> pe(std::uint8_t code) { return small_pe(code); }

class KeyCacheCli : public ::testing::Test {
 protected:
  std::string dir(const std::string& name) {
    const std::string path = tmp_ / name;
    std::filesystem::create_directories(path);
    return path;
  }
  TempDir tmp_;
  std::string cache_ = tmp_ / "cache/keys";
};

// Every way of changing a file that leaves some of its stamps as they
// were: each is read again, the rest come from the cache.
TEST_F(KeyCacheCli, ChangesThatKeepSomeStampsAreReadAgain) {
  const std::string tree = dir("tree");
  const char* names[] = {"same-mtime.exe", "renamed-over.exe", "reused.exe",
                         "untouched.exe", "small.txt", "notpe.dll"};
  for (std::uint8_t i = 0; i < 4; ++i) write_file(tree + "/" + names[i], pe(i + 1));
  test::put_bytes(tree + "/small.txt", "short");
  test::put_bytes(tree + "/notpe.dll", std::string(4096, 'x'));
  settle();
  const Signed first = sign(tree, cache_);
  ASSERT_EQ(first.exit_code, 0) << first.err;
  EXPECT_EQ(first.from_cache, 0u);
  const Signed warm = sign(tree, cache_);
  EXPECT_EQ(warm.lines, first.lines);
  EXPECT_EQ(warm.from_cache, 6u) << warm.err;

  // Same size and mtime, new bytes: write, then set the mtime back.
  const std::string a = tree + "/same-mtime.exe";
  const struct timespec a_mtime = stat_of(a).st_mtim;
  write_file(a, pe(0x41));
  set_mtime(a, a_mtime);
  // Replaced by a rename of a file of the same size and mtime.
  const std::string b = tree + "/renamed-over.exe";
  write_file(tree + "/new.tmp", pe(0x42));
  set_mtime(tree + "/new.tmp", stat_of(b).st_mtim);
  ASSERT_EQ(::rename((tree + "/new.tmp").c_str(), b.c_str()), 0);
  // Removed and made again, where the file system may give the inode back.
  const std::string c = tree + "/reused.exe";
  const struct stat c_old = stat_of(c);
  ASSERT_EQ(::unlink(c.c_str()), 0);
  write_file(c, pe(0x43));
  set_mtime(c, c_old.st_mtim);
  if (stat_of(c).st_ino != c_old.st_ino)
    std::fprintf(stderr, "note: the inode was not reused here\n");
  // A new file, changed again within the same second as it was keyed,
  // its size and mtime kept.
  const std::string d = tree + "/fresh.exe";
  write_file(d, pe(0x44));
  const Signed fresh = sign(tree, cache_);
  const struct timespec d_mtime = stat_of(d).st_mtim;
  write_file(d, pe(0x45));
  set_mtime(d, d_mtime);

  const Signed cached = sign(tree, cache_);
  const Signed plain = sign(tree, "");
  ASSERT_EQ(plain.exit_code, 0) << plain.err;
  // The new bytes' keys, not the ones kept from before.
  EXPECT_EQ(cached.lines, plain.lines);
  EXPECT_NE(plain.lines, first.lines);
  // untouched.exe, small.txt and notpe.dll; the others changed within a
  // tick of these scans, so they are read each time until they settle.
  EXPECT_EQ(fresh.from_cache, 3u) << fresh.err;
  EXPECT_EQ(cached.from_cache, 3u) << cached.err;
  settle();
  const Signed settled = sign(tree, cache_);
  EXPECT_EQ(settled.lines, plain.lines);
  EXPECT_EQ(settled.from_cache, 3u) << settled.err;
  const Signed again = sign(tree, cache_);
  EXPECT_EQ(again.lines, plain.lines);
  EXPECT_EQ(again.from_cache, 7u) << again.err;
}

// The lines of err that name something, the summary left out.
std::string named(const std::string& err) {
  std::string out;
  for (const std::string& line : test::output_lines(err))
    if (line.rfind("varniskii-cli: ", 0) == 0) out += line + "\n";
  return out;
}

// A tree of n settled PE files, all keyed differently.
std::string make_tree(const std::string& path, int n) {
  std::filesystem::create_directories(path + "/sub");
  for (int i = 0; i < n; ++i)
    write_file(path + (i % 2 ? "/sub/" : "/") + std::to_string(i) + ".exe",
               pe(static_cast<std::uint8_t>(i)));
  return path;
}

// A cache that is damaged, cut short, of a newer version or no file at
// all is ignored (the output stays exact) and rebuilt where it can be.
TEST_F(KeyCacheCli, DamagedCachesAreIgnoredAndRebuilt) {
  const std::string tree = make_tree(tmp_ / "tree", 40);
  settle();
  const Signed plain = sign(tree, "");
  struct Case {
    const char* what;
    void (*damage)(const std::string& cache);
    bool rebuilt;
  } cases[] = {
      {"cut in half",
       [](const std::string& c) { ::truncate(c.c_str(), std::filesystem::file_size(c) / 2); },
       true},
      {"a byte changed in the middle",
       [](const std::string& c) {
         std::string b = test::read_bytes(c);
         b[b.size() / 2] ^= 0x04;
         test::put_bytes(c, b);
       },
       true},
      {"written by a newer version",
       [](const std::string& c) {
         std::string b = test::read_bytes(c);
         b.replace(b.find("program "), 8, "program 99.");
         test::put_bytes(c, b);
       },
       true},
      {"empty", [](const std::string& c) { test::put_bytes(c, ""); }, true},
      {"not a cache", [](const std::string& c) { test::put_bytes(c, std::string(5000, 'x')); },
       true},
      {"a folder",
       [](const std::string& c) {
         std::filesystem::remove(c);
         std::filesystem::create_directory(c);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string cache = tmp_ / (std::string("caches/") + c.what + "/keys");
    sign(tree, cache);
    ASSERT_EQ(sign(tree, cache).from_cache, 40u);
    c.damage(cache);
    const Signed damaged = sign(tree, cache);
    EXPECT_EQ(damaged.lines, plain.lines);
    EXPECT_EQ(damaged.exit_code, 0) << damaged.err;
    const Signed after = sign(tree, cache);
    EXPECT_EQ(after.lines, plain.lines);
    EXPECT_EQ(after.from_cache, c.rebuilt ? 40u : 0u) << after.err;
    if (!c.rebuilt)
      EXPECT_NE(after.err.find("cannot write the cache"), std::string::npos);
  }
}

// Each way of reading records what it read: the plain path under the open
// file's stamps, io_uring under its batch's, with helpers or without; the
// rescan then takes every file from the cache.
TEST_F(KeyCacheCli, EveryWayOfReadingKeepsItsOutcomes) {
  const std::string tree = make_tree(tmp_ / "tree", 40);
  settle();
  const Signed plain = sign(tree, "");
  for (const char* io : {"sync", "uring", "auto"}) {
    // --io uring is refused where there is none; auto then reads plainly.
    if (std::string(io) == "uring" && uring_support() != 0) continue;
    for (const char* jobs : {"1", "3"}) {
      SCOPED_TRACE(std::string(io) + " -j" + jobs);
      const std::string cache = tmp_ / ("cache-" + std::string(io) + jobs);
      const Signed first = sign(tree, cache, {"--io", io, "-j", jobs});
      const Signed again = sign(tree, cache, {"--io", io, "-j", jobs});
      EXPECT_EQ(first.lines, plain.lines);
      EXPECT_EQ(again.lines, plain.lines);
      EXPECT_EQ(again.from_cache, 40u) << again.err;
    }
  }
}

// Two scans writing one cache at once keep each other's entries.
TEST_F(KeyCacheCli, TwoScansAtOnceKeepBothTrees) {
  const std::string one = make_tree(tmp_ / "one", 60);
  const std::string two = make_tree(tmp_ / "two", 60);
  settle();
  for (int round = 0; round < 3; ++round) {
    Signed a, b;
    std::thread other([&] { b = sign(two, cache_); });
    a = sign(one, cache_);
    other.join();
    ASSERT_EQ(a.exit_code, 0) << a.err;
    ASSERT_EQ(b.exit_code, 0) << b.err;
  }
  EXPECT_EQ(sign(one, cache_).from_cache, 60u);
  EXPECT_EQ(sign(two, cache_).from_cache, 60u);
}

// kill -9 at any moment of a scan, its save included: the next scans'
// output is exact, and the cache is usable again after one of them.
TEST_F(KeyCacheCli, KilledScansNeverLeaveAWrongCache) {
  const std::string tree = make_tree(tmp_ / "tree", 400);
  settle();
  const Signed plain = sign(tree, "");
  for (int delay_ms = 0; delay_ms <= 60; delay_ms += 4) {
    SCOPED_TRACE(delay_ms);
    CliRun run;
    run.program = "/bin/sh";
    char sleep[16];
    std::snprintf(sleep, sizeof sleep, "0.%03d", delay_ms);
    run.args = {"-c", test::program_in_shell() + " sign '" + tree +
                          "' -o /dev/null -j1 -q --cache '" + cache_ +
                          "' & p=$!; sleep " + sleep + "; kill -9 $p; wait $p; true"};
    test::run_cli(run);
    const Signed after = sign(tree, cache_);
    EXPECT_EQ(after.lines, plain.lines);
    EXPECT_EQ(after.exit_code, 0) << after.err;
  }
  EXPECT_EQ(sign(tree, cache_).from_cache, 400u);
}

// The known-keys tree, as fetched: every key the same from the cache.
TEST_F(KeyCacheCli, KnownFilesGiveTheSameLinesFromTheCache) {
  const char* root = std::getenv("VARNISKII_KNOWN_FILES");
  if (!root || !std::filesystem::is_directory(root))
    GTEST_SKIP() << "VARNISKII_KNOWN_FILES names no folder";
  const Signed plain = sign(root, "");
  const Signed first = sign(root, cache_);
  const Signed again = sign(root, cache_);
  EXPECT_EQ(first.lines, plain.lines);
  EXPECT_EQ(again.lines, plain.lines);
  EXPECT_EQ(again.exit_code, plain.exit_code);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(plain.err, m, std::regex(R"((\d+) entries examined)")));
  EXPECT_EQ(again.from_cache, std::stoull(m[1])) << again.err;
}

#if VARNISKII_ARCHIVES
// Archives' members come from the cache under the limits in force; an
// archive with a member that cannot be read is read (and named) each time.
TEST_F(KeyCacheCli, ArchiveTreesGiveTheSameLinesAndReports) {
  using test::ArchiveKind;
  using test::as_string;
  using test::make_archive;
  const std::string tree = dir("archives");
  const std::string inner =
      make_archive(ArchiveKind::k7z, {{"deep/z.dll", as_string(pe(3))}});
  test::put_bytes(tree + "/bundle.zip",
                  make_archive(ArchiveKind::kZip,
                               {{"bin/x.dll", as_string(pe(1))},
                                {"y.exe", as_string(pe(2))},
                                {"inner.7z", inner}}));
  test::put_bytes(tree + "/secret.zip",
                  make_archive(ArchiveKind::kZipEncrypted,
                               {{"hidden.exe", as_string(pe(4))},
                                {"open.exe", as_string(pe(5))}}));
  test::put_bytes(tree + "/tools.tar.gz",
                  make_archive(ArchiveKind::kTarGz, {{"t.exe", as_string(pe(6))}}));
  write_file(tree + "/plain.exe", pe(7));
  settle();
  for (const std::vector<std::string>& limits :
       std::vector<std::vector<std::string>>{{"--archives"},
                                             {"--archives", "--archive-depth", "1"},
                                             {"--archives", "--archive-max-members", "1"}}) {
    SCOPED_TRACE(limits.back());
    const Signed plain = sign(tree, "", limits);
    sign(tree, cache_, limits);
    const Signed cached = sign(tree, cache_, limits);
    EXPECT_EQ(cached.lines, plain.lines);
    EXPECT_EQ(cached.exit_code, plain.exit_code);
    EXPECT_EQ(named(cached.err), named(plain.err));
    EXPECT_NE(plain.err.find("hidden.exe"), std::string::npos) << plain.err;
    EXPECT_NE(cached.err.find("hidden.exe"), std::string::npos) << cached.err;
    EXPECT_GE(cached.from_cache, 2u) << cached.err;
  }
  // Without --archives the same cache gives the files' own lines only.
  EXPECT_EQ(sign(tree, cache_).lines, sign(tree, "").lines);
}
#endif

}  // namespace
}  // namespace varniskii
