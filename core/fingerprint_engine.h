// Fingerprints the files the walk hands over, on helper threads when the
// budget allows more than one, and appends the admitted ones' signature
// lines in exactly the order they were handed over; files that could not
// be read are reported to the host in that order too. Only the walk's
// thread calls submit and finish; while it waits for helpers it keeps
// pumping the host's events, so a Stop click is still seen. Without
// helpers everything runs inline.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/descriptor_budget.h"
#include "core/file_outcome.h"
#include "core/host.h"
#include "core/signature_key.h"
#include "core/signature_line.h"

namespace varniskii {

// An open directory, shared by the walk and queued jobs until all are done.
class DirHandle {
 public:
  explicit DirHandle(int fd) : fd_(fd) {}
  ~DirHandle();
  DirHandle(const DirHandle&) = delete;
  DirHandle& operator=(const DirHandle&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Opens name in dirfd and fingerprints it under the walk's admission rules.
// Only regular files are fingerprinted.
FileOutcome fingerprint_entry(int dirfd, const char* name,
                              FingerprintScratch& scratch);

class FingerprintEngine {
 public:
  // Starts budget.helpers threads; if the system refuses some, runs with
  // those that started (inline when none did).
  FingerprintEngine(const DescriptorBudget& budget, Host& host,
                    std::vector<SignatureLine>& lines);
  ~FingerprintEngine();
  FingerprintEngine(const FingerprintEngine&) = delete;
  FingerprintEngine& operator=(const FingerprintEngine&) = delete;

  void submit(std::shared_ptr<const DirHandle> dir, std::string name,
              std::string path);
  // Waits for every submitted file and appends what is left.
  void finish();
  // Called before the walk opens another directory: waits for queued
  // files until their directories are within the budget.
  void make_room_for_directory();

  std::uint64_t unreadable_files() const { return unreadable_files_; }

 private:
  struct Job {
    std::shared_ptr<const DirHandle> dir;
    std::string name;
    std::string path;
    FileOutcome outcome;
    bool first_of_directory = false;
    bool done = false;
  };

  void start_helpers(int helpers);
  void worker();
  // Delivers finished jobs from the front until at most limit are pending,
  // pumping the host's events while it waits for helpers.
  void drain_to(std::size_t limit);
  // The line or the report for one file, in submission order.
  void deliver(std::string path, FileOutcome outcome);

  Host& host_;
  std::vector<SignatureLine>& lines_;
  std::unique_ptr<FingerprintScratch> inline_scratch_;
  std::deque<std::unique_ptr<Job>> pending_;  // walk order
  std::deque<Job*> queue_;                    // not yet taken by a helper
  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable job_done_;
  int idle_workers_ = 0;
  const Job* wake_on_ = nullptr;  // the job whose end the walk waits for
  bool closing_ = false;
  std::size_t max_pending_ = 0;
  // Directories that pending jobs hold (each one a run of jobs in
  // pending_, since the walk submits a directory's files together).
  std::size_t held_directories_ = 0;
  std::size_t most_held_directories_ = 1;
  std::weak_ptr<const DirHandle> last_directory_;
  std::uint64_t unreadable_files_ = 0;
  std::vector<std::thread> threads_;
};

}  // namespace varniskii
