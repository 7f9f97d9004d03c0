#include "core/fingerprint_engine.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include "core/byte_source.h"
#include "core/file_io.h"

namespace varniskii {

namespace {
// How far the walk may run ahead of the helpers, per helper.
constexpr std::size_t kPendingPerJob = 256;
// How often a waiting walk pumps the host's events.
constexpr auto kPumpInterval = std::chrono::milliseconds(10);
}  // namespace

DirHandle::~DirHandle() {
  if (fd_ >= 0) ::close(fd_);
}

bool fingerprint_entry(int dirfd, const char* name,
                       FingerprintScratch& scratch, std::string& key,
                       const ArchiveLimits* archives, const std::string& path,
                       ArchiveFindings* findings) {
  Fd fd(open_for_reading(dirfd, name));
  if (!fd.ok()) return false;
  struct stat st;
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  FdSource source(fd.get());
  const bool admitted =
      fingerprint(source, st.st_size, Admission::kWalkRules, scratch, key);
  if (archives && findings)
    scan_archive(source, static_cast<std::uint64_t>(st.st_size), path,
                 *archives, scratch, *findings);
  return admitted;
}

FingerprintEngine::FingerprintEngine(int jobs, Host& host,
                                     std::vector<SignatureLine>& lines,
                                     const ArchiveLimits* archives,
                                     ArchiveTotals* totals)
    : host_(host), lines_(lines), archives_(archives), totals_(totals) {
  if (jobs <= 1) {
    inline_scratch_ = std::make_unique<FingerprintScratch>();
    return;
  }
  max_pending_ = kPendingPerJob * static_cast<std::size_t>(jobs);
  for (int i = 0; i < jobs; ++i) threads_.emplace_back([this] { worker(); });
}

FingerprintEngine::~FingerprintEngine() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
  }
  work_ready_.notify_all();
  for (auto& t : threads_) t.join();
}

void FingerprintEngine::submit(std::shared_ptr<const DirHandle> dir,
                               std::string name, std::string path) {
  if (inline_scratch_) {
    std::string key;
    ArchiveFindings findings;
    const bool admitted = fingerprint_entry(dir->fd(), name.c_str(),
                                            *inline_scratch_, key, archives_,
                                            path, &findings);
    append(std::move(path), std::move(key), admitted, findings);
    return;
  }
  auto job = std::make_unique<Job>();
  job->dir = std::move(dir);
  job->name = std::move(name);
  job->path = std::move(path);
  bool wake;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(job.get());
    pending_.push_back(std::move(job));
    wake = idle_workers_ > 0;
  }
  if (wake) work_ready_.notify_one();
  // Only this thread changes pending_, so its size may be read unlocked.
  // Draining to half rather than by one keeps the walk from waking for
  // every finished file.
  if (pending_.size() >= max_pending_) drain_to(max_pending_ / 2);
}

void FingerprintEngine::finish() { drain_to(0); }

void FingerprintEngine::drain_to(std::size_t limit) {
  std::vector<std::unique_ptr<Job>> finished;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      while (!pending_.empty() && pending_.front()->done) {
        finished.push_back(std::move(pending_.front()));
        pending_.pop_front();
      }
      if (pending_.size() <= limit) break;
      // Wait for the last job that has to go; helpers take jobs in order,
      // so the ones before it are then mostly done too. If it is already
      // done, an earlier one holds the line up: wait for the front.
      const Job* target = pending_[pending_.size() - limit - 1].get();
      if (target->done) target = pending_.front().get();
      wake_on_ = target;
      while (!target->done) {
        // Pump outside the lock so nested handlers never wait on helpers.
        if (job_done_.wait_for(lock, kPumpInterval) == std::cv_status::timeout) {
          lock.unlock();
          host_.process_events();
          lock.lock();
        }
      }
      wake_on_ = nullptr;
    }
  }
  for (auto& job : finished)
    append(std::move(job->path), std::move(job->key), job->admitted,
           job->findings);
}

void FingerprintEngine::append(std::string path, std::string key,
                               bool admitted, ArchiveFindings& findings) {
  if (admitted) lines_.push_back({std::move(path), std::move(key)});
  for (auto& line : findings.lines) lines_.push_back(std::move(line));
  for (const auto& member : findings.unreadable)
    host_.unreadable_member(member.path, member.reason);
  if (totals_) totals_->add(findings);
}

void FingerprintEngine::worker() {
  FingerprintScratch scratch;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    while (queue_.empty() && !closing_) {
      ++idle_workers_;
      work_ready_.wait(lock);
      --idle_workers_;
    }
    if (queue_.empty()) return;
    Job* job = queue_.front();
    queue_.pop_front();
    lock.unlock();
    job->admitted =
        fingerprint_entry(job->dir->fd(), job->name.c_str(), scratch, job->key,
                          archives_, job->path, &job->findings);
    job->dir.reset();
    lock.lock();
    job->done = true;
    if (job == wake_on_) job_done_.notify_one();
  }
}

}  // namespace varniskii
