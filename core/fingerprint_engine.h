// Fingerprints the files the walk hands over, on helper threads when jobs
// > 1, and appends the admitted ones' signature lines in exactly the order
// they were handed over. Only the walk's thread calls submit and finish;
// while it waits for helpers it keeps pumping the host's events, so a
// Stop click is still seen. With jobs <= 1 everything runs inline. With
// io_uring, files go through a ring per thread in batches (inline: the
// walk's batch runs once it is full or the walk finishes); a thread whose
// ring cannot be set up takes the plain path.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "core/file_io.h"
#include "core/host.h"
#include "core/signature_key.h"
#include "core/signature_line.h"
#include "core/uring_fingerprint.h"

namespace varniskii {

// Opens name in dirfd and fingerprints it under the walk's admission rules.
// Only regular files are fingerprinted.
bool fingerprint_entry(int dirfd, const char* name,
                       FingerprintScratch& scratch, std::string& key);

class FingerprintEngine {
 public:
  FingerprintEngine(int jobs, Host& host, std::vector<SignatureLine>& lines,
                    bool uring = false);
  ~FingerprintEngine();
  FingerprintEngine(const FingerprintEngine&) = delete;
  FingerprintEngine& operator=(const FingerprintEngine&) = delete;

  // Fingerprints name in the open directory dir, which the job shares
  // with the walk so it stays open until the file is done.
  void submit(std::shared_ptr<const Fd> dir, std::string name,
              std::string path);
  // Waits for every submitted file and appends what is left.
  void finish();

 private:
  struct Job {
    std::shared_ptr<const Fd> dir;
    std::string name;
    std::string path;
    std::string key;
    bool admitted = false;
    bool done = false;
  };

  void worker();
  // Runs jobs through ring and marks them done (under the lock).
  void run_batch(UringFingerprinter& ring, std::span<Job* const> jobs);
  void append_inline_batch();
  // Appends finished jobs from the front until at most limit are pending,
  // pumping the host's events while it waits for helpers.
  void drain_to(std::size_t limit);

  Host& host_;
  std::vector<SignatureLine>& lines_;
  std::unique_ptr<FingerprintScratch> inline_scratch_;
  const bool uring_;
  std::unique_ptr<UringFingerprinter> inline_ring_;
  std::vector<std::unique_ptr<Job>> inline_batch_;
  std::size_t wake_at_ = 1;  // queued files that wake an idle helper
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
