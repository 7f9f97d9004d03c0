// Fingerprints the files the walk hands over, on helper threads when jobs
// > 1, and appends the admitted ones' signature lines in exactly the order
// they were handed over. Only the walk's thread calls submit and finish;
// while it waits for helpers it keeps pumping the host's events, so a
// Stop click is still seen. With jobs <= 1 everything runs inline.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/archive_scan.h"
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
// Only regular files are fingerprinted. With archive limits, a regular file
// that is an archive is also looked into, its members named after path.
bool fingerprint_entry(int dirfd, const char* name,
                       FingerprintScratch& scratch, std::string& key,
                       const ArchiveLimits* archives = nullptr,
                       const std::string& path = {},
                       ArchiveFindings* findings = nullptr);

class FingerprintEngine {
 public:
  // archives: look into archives under these limits (null: never), adding
  // to totals.
  FingerprintEngine(int jobs, Host& host, std::vector<SignatureLine>& lines,
                    const ArchiveLimits* archives = nullptr,
                    ArchiveTotals* totals = nullptr);
  ~FingerprintEngine();
  FingerprintEngine(const FingerprintEngine&) = delete;
  FingerprintEngine& operator=(const FingerprintEngine&) = delete;

  void submit(std::shared_ptr<const DirHandle> dir, std::string name,
              std::string path);
  // Waits for every submitted file and appends what is left.
  void finish();

 private:
  struct Job {
    std::shared_ptr<const DirHandle> dir;
    std::string name;
    std::string path;
    std::string key;
    bool admitted = false;
    bool done = false;
    ArchiveFindings findings;
  };

  void worker();
  // Appends a file's line, then its archive members' lines; reports the
  // members that could not be read.
  void append(std::string path, std::string key, bool admitted,
              ArchiveFindings& findings);
  // Appends finished jobs from the front until at most limit are pending,
  // pumping the host's events while it waits for helpers.
  void drain_to(std::size_t limit);

  Host& host_;
  std::vector<SignatureLine>& lines_;
  const ArchiveLimits* archives_;
  ArchiveTotals* totals_;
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
  std::vector<std::thread> threads_;
};

}  // namespace varniskii
