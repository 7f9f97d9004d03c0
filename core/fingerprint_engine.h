// Fingerprints the files the walk hands over, on helper threads when the
// budget allows more than one, and hands the admitted ones' signature
// lines to a sink in exactly the order they were handed over; files that
// could not be read are reported to the host in that order too. Only the
// walk's thread calls submit and finish; while it waits for helpers it
// keeps pumping the host's events, so a Stop click is still seen. Without
// helpers everything runs inline. With io_uring, files go through a ring
// per thread in batches (inline: the walk's batch runs once it is full, the
// walk finishes or its directories reach the budget); a thread whose ring
// cannot be set up, or that breaks, takes the plain path. With a chooser
// (--io auto) each file goes the way its window was given, and every
// window's time is told back to the chooser as the files are delivered.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <span>
#include <thread>
#include <vector>

#include "core/descriptor_budget.h"
#include "core/directory.h"
#include "core/file_fingerprint.h"
#include "core/file_io.h"
#include "core/file_outcome.h"
#include "core/archive_scan.h"
#include "core/file_stamps.h"
#include "core/host.h"
#include "core/key_cache.h"
#include "core/io_choice.h"
#include "core/line_sink.h"
#include "core/signature_key.h"
#include "core/thread_annotations.h"
#include "core/uring_fingerprint.h"

namespace varniskii {

// Which way the files were read, counted by every thread as it goes.
struct IoCounts {
  std::atomic<std::uint64_t> ring_files{0};   // through a working ring
  std::atomic<std::uint64_t> plain_files{0};  // the plain way
  std::atomic<bool> ring_up{false};           // a ring was set up
};

class FingerprintEngine {
 public:
  // Starts budget.helpers threads; if the system refuses some, runs with
  // those that started (inline when none did). archives: look into
  // archives under these limits (null: never), adding to totals. io, when
  // given, counts the files each way; it is complete once the engine is
  // destroyed. chooser (with uring): which way each file goes. cache,
  // when given, gives the outcomes of unchanged files (they are never
  // opened) and learns the others'; only the walk's thread touches it.
  FingerprintEngine(const DescriptorBudget& budget, Host& host,
                    LineSink& lines, bool uring = false,
                    const ArchiveLimits* archives = nullptr,
                    ArchiveTotals* totals = nullptr, IoCounts* io = nullptr,
                    RingCalls* ring_calls = nullptr,
                    IoChooser* chooser = nullptr, KeyCache* cache = nullptr);
  ~FingerprintEngine();
  FingerprintEngine(const FingerprintEngine&) = delete;
  FingerprintEngine& operator=(const FingerprintEngine&) = delete;

  // inode: the listing's hint (DirectoryEntry::inode), 0 when none.
  void submit(std::shared_ptr<const Directory> dir, std::string name,
              std::string path, std::uint64_t inode = 0);
  // Waits for every submitted file and appends what is left.
  void finish();
  // Called before the walk opens another directory: waits for queued
  // files until their directories are within the budget.
  void make_room_for_directory();

  std::uint64_t unreadable_files() const { return unreadable_files_; }
  // Files whose line went to the sink (archive members not counted).
  std::uint64_t admitted_files() const { return admitted_files_; }
  std::uint64_t from_cache() const { return from_cache_; }

 private:
  struct Job {
    std::shared_ptr<const Directory> dir;
    std::string name;
    std::string path;
    FileOutcome outcome;
    bool first_of_directory = false;
    bool done = false;  // under the engine's mutex_
    ArchiveFindings findings;
    // With a chooser: the way planned, and when the work ran (ns).
    IoChooser::Window window;
    bool uring = false;  // goes through a ring where the thread has one
    bool ring_ran = false;
    std::int64_t started = 0;
    std::int64_t finished = 0;
    std::uint64_t inode = 0;  // the listing's hint
    FileStamps stamps;        // looked up before the read, if looked_up
    FileStamps read_stamps;   // of the file the read opened, where given
    bool looked_up = false;
    bool record = false;  // with a cache: record the outcome once read
    bool cached = false;  // the outcome came from the cache
  };

  // A cached outcome, as the cache gives it.
  struct Found {
    FileOutcome outcome;
    ArchiveFindings findings;
  };
  // On the walk's thread, with a cache: true with the file's outcome in
  // found when the cache holds it unchanged; else false, with the stamps
  // looked up (looked_up) for the read's outcome to be recorded under. A
  // file the listing's inode says the cache cannot know is not even
  // statted.
  bool cached_outcome(const Directory& dir, const std::string& name,
                      const std::string& path, std::uint64_t inode,
                      FileStamps& stamps, bool& looked_up, Found& found);
  // After the file was read: the stamps its outcome is recorded under,
  // those of the file read, or none.
  static void settle_stamps(Job& job);

  void start_helpers(int helpers);
  void worker() EXCLUDES(mutex_);
  // Marks a helper's job done, waking the walk if it waits for this one.
  void mark_done(Job* job) REQUIRES(mutex_);
  // Runs jobs through ring and records their outcomes.
  void run_batch(UringFingerprinter& ring, std::span<Job* const> jobs);
  void count_plain(std::uint64_t files);
  void ring_made(const UringFingerprinter* ring);
  void deliver_inline_batch();
  // Runs job the plain way on this thread and times it for the chooser.
  void run_plain(Job& job, FingerprintScratch& scratch);
  // In delivery order: adds a job's time to its window, and tells the
  // chooser about each window once all its files are done.
  void time_window(const Job& job);
  // Hands the jobs submitted since the last time to the helpers.
  void queue_unqueued() EXCLUDES(mutex_);
  // Delivers finished jobs from the front until at most limit are pending,
  // pumping the host's events while it waits for helpers.
  void drain_to(std::size_t limit) EXCLUDES(mutex_);
  // The line or the report for one file, in submission order, then its
  // archive members' lines and reports.
  void deliver(std::string path, FileOutcome outcome,
               ArchiveFindings* findings = nullptr);
  // deliver for a job, first recording its outcome in the cache.
  void deliver(Job& job);

  // The member archive scans are reading: told to the host at once on the
  // walk's thread; from helpers, kept for the walk's thread to pass on
  // while it waits.
  class MemberShown final : public MemberProgress {
   public:
    explicit MemberShown(Host& host) : host_(host) {}
    void reading(const std::string& path) override;
    void pass_on();

   private:
    Host& host_;
    const std::thread::id walk_ = std::this_thread::get_id();
    Mutex mutex_;
    std::string latest_ GUARDED_BY(mutex_);
    bool fresh_ GUARDED_BY(mutex_) = false;
  };

  Host& host_;
  LineSink& lines_;
  std::unique_ptr<FingerprintScratch> inline_scratch_;
  const bool uring_;
  const ArchiveLimits* archives_;
  ArchiveTotals* totals_;
  IoCounts* io_;
  RingCalls* const ring_calls_;
  IoChooser* const chooser_;
  // The window being delivered.
  IoChooser::Window window_;
  std::uint64_t window_files_ = 0;
  std::int64_t window_start_ = 0;
  std::int64_t window_end_ = 0;
  bool window_ring_ = false;
  std::unique_ptr<UringFingerprinter> inline_ring_;
  std::vector<std::unique_ptr<Job>> inline_batch_;
  std::size_t inline_directories_ = 0;  // directories the batch holds
  std::size_t wake_at_ = 1;  // queued files that wake an idle helper
  // The walk's thread alone holds pending_ and held_directories_; helpers
  // see jobs only through queue_.
  std::deque<std::unique_ptr<Job>> pending_;  // walk order
  std::vector<Job*> unqueued_;  // of them, not yet handed to the helpers
  std::size_t helpers_planned_ = 1;  // set before any helper starts
  Mutex mutex_;
  std::deque<Job*> queue_ GUARDED_BY(mutex_);  // not yet taken by a helper
  std::condition_variable work_ready_;
  std::condition_variable job_done_;
  int idle_workers_ GUARDED_BY(mutex_) = 0;
  // The job whose end the walk waits for.
  const Job* wake_on_ GUARDED_BY(mutex_) = nullptr;
  bool closing_ GUARDED_BY(mutex_) = false;
  std::size_t max_pending_ = 0;
  // Directories that pending jobs hold (each one a run of jobs in
  // pending_, since the walk submits a directory's files together).
  std::size_t held_directories_ = 0;
  std::size_t most_held_directories_ = 1;
  std::weak_ptr<const Directory> last_directory_;
  std::uint64_t unreadable_files_ = 0;
  std::uint64_t admitted_files_ = 0;
  KeyCache* const cache_;
  std::uint64_t from_cache_ = 0;
  Found found_;  // the last cached outcome, reused from file to file
  MemberShown member_shown_{host_};
  std::vector<std::thread> threads_;
};

}  // namespace varniskii
