// The io_uring path must give every file the outcome and key the plain
// path gives: crafted files where the batched first read is not enough
// (headers or tables past it, tables longer than the file), short files,
// batches longer than a ring's, files that change during the walk, and
// rings that fail as kernels do (through RingCalls), and --io auto
// switching between the two ways in the middle of a walk.
#include "core/uring_fingerprint.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <liburing.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/directory_walk.h"
#include "core/file_fingerprint.h"
#include "core/signature_key.h"
#include "core/stop_flag.h"
#include "tests/core/pe_builder.h"

namespace varniskii {
namespace {

using test::PeBuilder;
using test::Section;
using test::TempDir;
using test::write_file;

// Section{VirtualSize, VirtualAddress, SizeOfRawData, PointerToRawData}.
const Section kText{0x200, 0x1000, 0x200, 0x200};

std::vector<std::uint8_t> pe(std::uint32_t lfanew, std::size_t size) {
  return PeBuilder().lfanew(lfanew).entry_point(0x1010).section(kText)
      .size(size).build();
}

std::vector<std::uint8_t> many_sections(int count, std::size_t size) {
  PeBuilder b;
  b.entry_point(0x1010).section(kText);
  for (int i = 1; i < count; ++i)
    b.section({0x100, 0x2000u + 0x100u * i, 0x80, 0x400u + 0x10u * i});
  return b.size(size).build();
}

struct Crafted {
  const char* name;
  std::vector<std::uint8_t> bytes;
  FileStatus kind;  // what the plain path gives, checked too
};

std::vector<Crafted> crafted_files() {
  using K = FileStatus;
  return {
      {"pe32.exe", pe(128, 1024), K::kAdmitted},
      {"pe32plus.exe",
       PeBuilder().pe32_plus().entry_point(0x1010).section(kText).size(8192)
           .build(),
       K::kAdmitted},
      {"header-past-page.exe", pe(5000, 9000), K::kAdmitted},
      {"header-across-page.exe", pe(3900, 6000), K::kAdmitted},
      {"table-across-page.exe", pe(3820, 6000), K::kAdmitted},
      {"big-table.exe", many_sections(2000, 120000), K::kAdmitted},
      // 65535 sections declared, the file ends long before: zero fill.
      {"table-past-eof.exe",
       PeBuilder().entry_point(0x1010).section(kText).number_of_sections(65535)
           .size(2000).build(),
       K::kAdmitted},
      {"header-past-eof.exe", PeBuilder().lfanew(900).entry_point(0x20)
           .size(1000).build(), K::kAdmitted},
      {"entry-near-end.exe",
       PeBuilder().entry_point(0x1000 + 3997).section({0x1000, 0x1000, 0x1000, 0})
           .size(4000).build(),
       K::kAdmitted},
      {"entry-long-region.exe", pe(128, 30000), K::kAdmitted},
      {"exactly-300.exe", PeBuilder().lfanew(4).entry_point(256).size(300)
           .build(), K::kAdmitted},
      {"only-299.exe", PeBuilder().lfanew(4).entry_point(256).size(299)
           .build(), K::kSkipped},
      {"page-exactly.exe", pe(128, 4096), K::kAdmitted},
      {"not-pe.txt", std::vector<std::uint8_t>(5000, 'x'), K::kSkipped},
      {"mz-only.exe", PeBuilder().u32_at(128, 0x12345678).build(), K::kSkipped},
      {"empty.dll", {}, K::kSkipped},
  };
}

std::size_t open_descriptors() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e :
       std::filesystem::directory_iterator("/proc/self/fd"))
    ++n;
  return n;
}

FileOutcome plain(const Directory& dir, const char* name) {
  auto scratch = std::make_unique<FingerprintScratch>();
  return fingerprint_entry(dir, name, *scratch);
}

void expect_same(const FileOutcome& got, const FileOutcome& want,
                 const std::string& name) {
  EXPECT_EQ(got.status, want.status) << name;
  EXPECT_EQ(got.error, want.error) << name;
  EXPECT_EQ(got.key, want.key) << name;
}

class UringFingerprint : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const int e = uring_support())
      GTEST_SKIP() << "no io_uring here: " << std::strerror(e);
    int error = 0;
    ring_ = UringFingerprinter::create(error);
    ASSERT_TRUE(ring_) << std::strerror(error);
    ASSERT_EQ(Directory::open_root(dir_.path(), directory_), 0);
  }

  // Runs names through the ring in one call and checks each against the
  // plain path.
  void expect_like_plain(const std::vector<std::string>& names) {
    std::vector<FileRef> refs;
    for (const auto& name : names) refs.push_back({directory_.get(), name.c_str()});
    std::vector<FileOutcome> got(refs.size());
    ring_->run(refs, got);
    for (std::size_t i = 0; i < names.size(); ++i)
      expect_same(got[i], plain(*directory_, names[i].c_str()), names[i]);
  }

  TempDir dir_;
  std::unique_ptr<Directory> directory_;
  std::unique_ptr<UringFingerprinter> ring_;
};

TEST_F(UringFingerprint, CraftedFilesGiveThePlainPathsKeys) {
  std::vector<std::string> names;
  for (const Crafted& c : crafted_files()) {
    write_file(dir_ / c.name, c.bytes);
    names.push_back(c.name);
    EXPECT_EQ(plain(*directory_, c.name).status, c.kind) << c.name;
  }
  expect_like_plain(names);
}

TEST_F(UringFingerprint, WhatIsNoRegularFileOrNotThere) {
  using K = FileStatus;
  std::filesystem::create_directory(dir_ / "folder.d");
  ASSERT_EQ(::mkfifo((dir_ / "pipe.exe").c_str(), 0644), 0);
  write_file(dir_ / "real.exe", pe(128, 1024));
  std::filesystem::create_symlink("real.exe", dir_ / "link.exe");
  std::filesystem::create_symlink("nowhere.exe", dir_ / "dangling.exe");
  const std::vector<std::string> names = {"folder.d", "pipe.exe", "link.exe",
                                          "dangling.exe", "missing.exe"};
  const std::vector<K> kinds = {K::kSkipped, K::kSkipped, K::kAdmitted,
                                K::kGone, K::kGone};
  std::vector<FileRef> refs;
  for (const auto& name : names) refs.push_back({directory_.get(), name.c_str()});
  std::vector<FileOutcome> got(refs.size());
  ring_->run(refs, got);
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(got[i].status, kinds[i]) << names[i];
    expect_same(got[i], plain(*directory_, names[i].c_str()), names[i]);
  }
}

TEST_F(UringFingerprint, OpenRefusedIsUnreadableWithItsErrno) {
  // A write-only sysfs attribute cannot be opened for reading, root or not.
  std::string folder, attr;
  for (const char* path : {"/sys/bus/pci/rescan", "/sys/bus/pci/drivers_probe",
                           "/sys/kernel/slab/kmalloc-64/validate"}) {
    struct stat st;
    if (::stat(path, &st) == 0 && (st.st_mode & 0444) == 0) {
      folder = std::filesystem::path(path).parent_path();
      attr = std::filesystem::path(path).filename();
      break;
    }
  }
  if (attr.empty()) GTEST_SKIP() << "no write-only sysfs attribute here";
  std::unique_ptr<Directory> sys;
  ASSERT_EQ(Directory::open_root(folder, sys), 0);
  std::vector<FileRef> refs = {{sys.get(), attr.c_str()}};
  std::vector<FileOutcome> got(1);
  ring_->run(refs, got);
  const FileOutcome want = plain(*sys, attr.c_str());
  EXPECT_EQ(got[0].status, FileStatus::kUnreadable);
  EXPECT_NE(got[0].error.code(), 0);
  expect_same(got[0], want, attr);
}

TEST_F(UringFingerprint, MoreFilesThanOneBatchEachKeepTheirOwnOutcome) {
  // Every slot of several batches, files of many sizes and kinds: a mix-up
  // of slots or buffers between files shows as a wrong key.
  const std::vector<Crafted> kinds = crafted_files();
  std::vector<std::string> names;
  for (std::size_t i = 0; i < 3 * kMaxBatch + 5; ++i) {
    std::vector<std::uint8_t> bytes = kinds[i % kinds.size()].bytes;
    if (bytes.size() > 600) bytes[bytes.size() - 1 - i % 300] ^= 0x5A;
    names.push_back("f" + std::to_string(i) + ".exe");
    write_file(dir_ / names.back(), bytes);
  }
  const std::size_t open_before = open_descriptors();
  expect_like_plain(names);
  EXPECT_EQ(open_descriptors(), open_before);
}

// A ring that fails as kernels do, on demand, and counts what it did.
class FaultyCalls : public RingCalls {
 public:
  unsigned refused_flags = 0;  // set-up answers EINVAL while asked any
  int setup_error = 0;         // set-up answers this errno
  unsigned most_taken = 0;     // a submission takes at most this many
  int again_every = 0;         // every Nth submission: EAGAIN, nothing taken
  int fail_after = -1;         // submissions after this many fail with EIO
  std::function<int(int)> read;  // what becomes of each read's result

  int submissions = 0, short_ones = 0, refused = 0, reads_changed = 0;

  int setup(unsigned entries, io_uring& ring, io_uring_params& params) override {
    if (setup_error) return -setup_error;
    if (params.flags & refused_flags) return -EINVAL;
    return RingCalls::setup(entries, ring, params);
  }
  int submit(io_uring& ring, unsigned wait) override {
    ++submissions;
    if (fail_after >= 0 && submissions > fail_after) return -EIO;
    if (again_every && submissions % again_every == 0) {
      ++refused;
      return -EAGAIN;
    }
    if (most_taken) {
      // Publish the queued entries as io_uring_submit does, then let the
      // kernel take only some of them, without waiting.
      io_uring_sq& sq = ring.sq;
      if (sq.sqe_head != sq.sqe_tail) {
        sq.sqe_head = sq.sqe_tail;
        __atomic_store_n(sq.ktail, sq.sqe_tail, __ATOMIC_RELEASE);
      }
      if (io_uring_sq_ready(&ring) > most_taken) {
        ++short_ones;
        return io_uring_enter(ring.ring_fd, most_taken, 0, 0, nullptr);
      }
    }
    return RingCalls::submit(ring, wait);
  }
  int read_result(int res) override {
    if (!read) return res;
    const int changed = read(res);
    if (changed != res) ++reads_changed;
    return changed;
  }
};

constexpr unsigned kAllSetupFlags =
    IORING_SETUP_SUBMIT_ALL | IORING_SETUP_COOP_TASKRUN |
    IORING_SETUP_SINGLE_ISSUER | IORING_SETUP_DEFER_TASKRUN;

TEST_F(UringFingerprint, AKernelRefusingNewerSetupFlagsKeepsTheOlderOnes) {
  if ((ring_->setup_flags() & kAllSetupFlags) != kAllSetupFlags)
    GTEST_SKIP() << "this kernel refuses some set-up flags itself";
  struct {
    const char* kernel;
    unsigned refused;
    unsigned kept;
  } cases[] = {
      {"6.0", IORING_SETUP_DEFER_TASKRUN,
       IORING_SETUP_SUBMIT_ALL | IORING_SETUP_COOP_TASKRUN |
           IORING_SETUP_SINGLE_ISSUER},
      {"5.19", IORING_SETUP_SINGLE_ISSUER | IORING_SETUP_DEFER_TASKRUN,
       IORING_SETUP_SUBMIT_ALL | IORING_SETUP_COOP_TASKRUN},
      {"5.18", IORING_SETUP_COOP_TASKRUN | IORING_SETUP_SINGLE_ISSUER |
                   IORING_SETUP_DEFER_TASKRUN,
       IORING_SETUP_SUBMIT_ALL},
      {"5.17", kAllSetupFlags, 0},
  };
  write_file(dir_ / "pe32.exe", pe(128, 1024));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kernel);
    FaultyCalls calls;
    calls.refused_flags = c.refused;
    int error = 0;
    ring_ = UringFingerprinter::create(error, &calls);
    ASSERT_TRUE(ring_) << std::strerror(error);
    EXPECT_EQ(ring_->setup_flags() & kAllSetupFlags, c.kept);
    expect_like_plain({"pe32.exe"});
  }
  FaultyCalls none;
  none.setup_error = ENOMEM;
  int error = 0;
  EXPECT_FALSE(UringFingerprinter::create(error, &none));
  EXPECT_EQ(error, ENOMEM);
}

TEST_F(UringFingerprint, SubmissionsAndReadsThatFailGiveThePlainPathsKeys) {
  // Crafted files and three batches' worth more: partial submissions cut
  // links (a read taken before its open, a close before its read), and
  // every read that comes back short or EAGAIN is done again.
  std::vector<std::string> names;
  const std::vector<Crafted> kinds = crafted_files();
  for (const Crafted& c : kinds) {
    write_file(dir_ / c.name, c.bytes);
    names.push_back(c.name);
  }
  for (std::size_t i = 0; i < 2 * kMaxBatch + 7; ++i) {
    names.push_back("f" + std::to_string(i) + ".exe");
    write_file(dir_ / names.back(), kinds[i % kinds.size()].bytes);
  }
  int nth = 0;
  const auto every_third = [&](int res) { return ++nth % 3 ? res : -EAGAIN; };
  const auto halved = [](int res) { return res > 1 ? res / 2 : res; };
  struct {
    const char* fault;
    unsigned most_taken;
    int again_every;
    std::function<int(int)> read;
  } cases[] = {
      {"submissions taken seven entries at a time", 7, 0, {}},
      {"one submission in two refused with EAGAIN", 0, 2, {}},
      {"both", 5, 3, {}},
      {"reads cut to half", 0, 0, halved},
      {"one read in three EAGAIN", 0, 0, every_third},
      {"everything at once", 11, 4, halved},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    FaultyCalls calls;
    calls.most_taken = c.most_taken;
    calls.again_every = c.again_every;
    calls.read = c.read;
    int error = 0;
    ring_ = UringFingerprinter::create(error, &calls);
    ASSERT_TRUE(ring_) << std::strerror(error);
    const std::size_t open_before = open_descriptors();
    expect_like_plain(names);
    EXPECT_EQ(open_descriptors(), open_before);
    // The faults happened, and the ring rode them out.
    EXPECT_GT(calls.short_ones + calls.refused + calls.reads_changed, 0);
    EXPECT_TRUE(ring_->working());
  }
}

TEST_F(UringFingerprint, ARingThatCannotSubmitLeavesEveryFileToThePlainPath) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < kMaxBatch + 3; ++i) {
    names.push_back("f" + std::to_string(i) + ".exe");
    write_file(dir_ / names.back(), pe(128, 1024 + i));
  }
  struct {
    const char* fault;
    int fail_after;
    int again_every;
  } cases[] = {
      {"EIO from the first submission", 0, 0},
      {"EIO after the first batch", 2, 0},
      {"EAGAIN for ever", -1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    FaultyCalls calls;
    calls.fail_after = c.fail_after;
    calls.again_every = c.again_every;
    int error = 0;
    ring_ = UringFingerprinter::create(error, &calls);
    ASSERT_TRUE(ring_) << std::strerror(error);
    expect_like_plain(names);
    EXPECT_FALSE(ring_->working());
  }
}

// Walks a tree with each path and returns lines and statuses, the host
// running change(path) as each file is about to be examined.
struct Walked {
  std::vector<SignatureLine> lines;
  std::vector<std::string> statuses;
  bool uring = false;
  bool sync = false;
  IoChoice choice = IoChoice::kNotAuto;
};

class ChangingHost : public Host {
 public:
  std::function<void(const std::string&)> change;
  std::vector<std::string> statuses;
  void examining(const std::string& path) override {
    statuses.push_back(path);
    if (change) change(path);
  }
};

Walked walk(const std::string& root, IoMode io, int jobs,
            std::function<void(const std::string&)> change = {},
            RingCalls* calls = nullptr, const IoPlan* plan = nullptr) {
  Walked w;
  ChangingHost host;
  host.change = std::move(change);
  WalkStats stats;
  WalkOptions options{jobs, io};
  options.ring_calls = calls;
  if (plan) options.io_plan = *plan;
  scan_directorycrc(root, kAllFilesPattern, w.lines, host, options, &stats);
  w.statuses = host.statuses;
  w.uring = stats.uring;
  w.sync = stats.sync;
  w.choice = stats.io_choice;
  return w;
}

void expect_same_walk(const Walked& got, const Walked& want) {
  EXPECT_EQ(got.statuses, want.statuses);
  ASSERT_EQ(got.lines.size(), want.lines.size());
  for (std::size_t i = 0; i < got.lines.size(); ++i) {
    EXPECT_EQ(got.lines[i].left, want.lines[i].left) << i;
    EXPECT_EQ(got.lines[i].key, want.lines[i].key) << got.lines[i].left;
  }
}

TEST_F(UringFingerprint, WalkGivesTheSameLinesWithEitherPathAndAnyJobs) {
  stop_flag = 0;
  const std::vector<Crafted> kinds = crafted_files();
  for (int d = 0; d < 4; ++d) {
    const std::string sub = "d" + std::to_string(d) + (d == 2 ? "/deeper" : "");
    std::filesystem::create_directories(dir_ / sub);
    for (std::size_t i = 0; i < 40; ++i)
      write_file(dir_ / (sub + "/" + std::to_string(i) + kinds[i % kinds.size()].name),
                 kinds[i % kinds.size()].bytes);
  }
  const Walked want = walk(dir_.path(), IoMode::kSync, 1);
  EXPECT_FALSE(want.uring);
  EXPECT_GT(want.lines.size(), 80u);
  for (int jobs : {1, 2, 3}) {
    SCOPED_TRACE(jobs);
    const Walked got = walk(dir_.path(), IoMode::kAuto, jobs);
    EXPECT_TRUE(got.uring);
    expect_same_walk(got, want);
  }
}

TEST_F(UringFingerprint, TheWalkSaysWhichWayTheFilesWereReallyRead) {
  // Rings that cannot be set up, or break after the first batch: the
  // plain path reads what they leave, and the counts say so.
  stop_flag = 0;
  for (std::size_t i = 0; i < 3 * kMaxBatch; ++i)
    write_file(dir_ / ("f" + std::to_string(i) + ".exe"), pe(128, 1024 + i));
  const Walked want = walk(dir_.path(), IoMode::kSync, 1);
  EXPECT_FALSE(want.uring);
  EXPECT_TRUE(want.sync);
  const Walked ring = walk(dir_.path(), IoMode::kAuto, 1);
  EXPECT_TRUE(ring.uring);
  EXPECT_FALSE(ring.sync);
  EXPECT_EQ(ring.choice, IoChoice::kUntimed);  // too few files to time
  struct {
    const char* fault;
    int setup_error;
    int fail_after;
    int jobs;
    bool uring, sync;
    IoChoice choice;
  } cases[] = {
      {"no ring, inline", ENOMEM, -1, 1, false, true, IoChoice::kUnavailable},
      {"no ring, on helpers", ENOMEM, -1, 2, false, true,
       IoChoice::kUnavailable},
      {"a ring that breaks after its first batch", 0, 2, 1, true, true,
       IoChoice::kUntimed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    FaultyCalls calls;
    calls.setup_error = c.setup_error;
    calls.fail_after = c.fail_after;
    const Walked got = walk(dir_.path(), IoMode::kAuto, c.jobs, {}, &calls);
    EXPECT_EQ(got.uring, c.uring);
    EXPECT_EQ(got.sync, c.sync);
    EXPECT_EQ(got.choice, c.choice);
    expect_same_walk(got, want);
  }
  // Only auto chooses.
  EXPECT_EQ(want.choice, IoChoice::kNotAuto);
  EXPECT_EQ(walk(dir_.path(), IoMode::kUring, 1).choice, IoChoice::kNotAuto);
}

// Makes every submission wait, as a ring far slower than the plain calls.
class SlowCalls : public RingCalls {
 public:
  int submit(io_uring& ring, unsigned wait) override {
    ::usleep(20'000);
    return RingCalls::submit(ring, wait);
  }
};

TEST_F(UringFingerprint, AutoSwitchesWaysMidWalkAndKeepsTheLines) {
  // Windows of 16 files over directories of 50: batches and directories
  // are cut wherever the way changes, on the walk's thread and on
  // helpers alike.
  stop_flag = 0;
  for (int d = 0; d < 6; ++d) {
    const std::filesystem::path sub = dir_ / ("d" + std::to_string(d));
    std::filesystem::create_directories(sub);
    for (int i = 0; i < 50; ++i)
      write_file(sub / ("f" + std::to_string(i) + ".exe"),
                 pe(128 + 8 * (i % 3), 1024 + 50 * d + i));
  }
  IoPlan plan;
  plan.untimed_files = 32;
  plan.window_files = 16;
  const Walked want = walk(dir_.path(), IoMode::kSync, 1);
  ASSERT_EQ(want.lines.size(), 300u);
  for (int jobs : {1, 2, 3}) {
    SCOPED_TRACE(jobs);
    const Walked got = walk(dir_.path(), IoMode::kAuto, jobs, {}, nullptr, &plan);
    EXPECT_TRUE(got.uring);
    EXPECT_TRUE(got.sync);  // the trial's windows at least
    EXPECT_TRUE(got.choice == IoChoice::kUring || got.choice == IoChoice::kSync);
    expect_same_walk(got, want);
    // Rings that take 20 ms a submission lose to plain calls by far.
    SlowCalls slow;
    const Walked slowed = walk(dir_.path(), IoMode::kAuto, jobs, {}, &slow, &plan);
    EXPECT_EQ(slowed.choice, IoChoice::kSync);
    expect_same_walk(slowed, want);
  }
}

TEST_F(UringFingerprint, FilesChangingDuringTheWalkGiveTheSameLines) {
  // Each file is changed just before the walk hands it over: grown,
  // shrunk below the minimum, cut inside its headers, removed. Both paths
  // must see the changed file, as it is when they read it.
  stop_flag = 0;
  const std::vector<std::string> names = {"grow.exe", "shrink.exe",
                                          "cut.exe", "gone.exe", "kept.exe"};
  const auto make = [&] {
    for (const auto& name : names) write_file(dir_ / name, pe(3900, 6000));
  };
  const auto change = [](const std::string& path) {
    const std::string name = std::filesystem::path(path).filename();
    if (name == "grow.exe") ::truncate(path.c_str(), 20000);
    if (name == "shrink.exe") ::truncate(path.c_str(), 299);
    if (name == "cut.exe") ::truncate(path.c_str(), 4000);
    if (name == "gone.exe") ::unlink(path.c_str());
  };
  make();
  const Walked want = walk(dir_.path(), IoMode::kSync, 1, change);
  ASSERT_EQ(want.lines.size(), 2u);  // grow.exe and kept.exe
  for (int jobs : {1, 2}) {
    SCOPED_TRACE(jobs);
    make();
    expect_same_walk(walk(dir_.path(), IoMode::kUring, jobs, change), want);
  }
}

TEST_F(UringFingerprint, StopDuringABatchKeepsTheLinesSoFar) {
  // The stop flag set while files wait for their batch: the walk ends,
  // and what was handed over still ends in the lines, in order.
  for (int i = 0; i < 100; ++i)
    write_file(dir_ / ("f" + std::to_string(i) + ".exe"), pe(128, 1024 + i));
  for (IoMode io : {IoMode::kSync, IoMode::kUring}) {
    stop_flag = 0;
    int seen = 0;
    const Walked w = walk(dir_.path(), io, 1, [&](const std::string&) {
      if (++seen == 70) stop_flag = 1;
    });
    EXPECT_EQ(w.lines.size(), 70u);
    EXPECT_EQ(w.statuses.size(), 70u);
  }
  stop_flag = 0;
}

}  // namespace
}  // namespace varniskii
