#include "core/fingerprint_engine.h"

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <exception>

#include "core/file_io.h"

namespace varniskii {

namespace {
// How far the walk may run ahead of the helpers, per helper.
constexpr std::size_t kPendingPerJob = 256;
// Files handed to or taken by a helper at one turn of the lock, the plain
// way.
constexpr std::size_t kPlainBatch = 8;
// How often a waiting walk pumps the host's events.
constexpr auto kPumpInterval = std::chrono::milliseconds(10);

std::int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool same_directory(const std::weak_ptr<const Directory>& a,
                    const std::shared_ptr<const Directory>& b) {
  return !a.owner_before(b) && !b.owner_before(a);
}
}  // namespace

FingerprintEngine::FingerprintEngine(const DescriptorBudget& budget,
                                     Host& host,
                                     LineSink& lines,
                                     bool uring, const ArchiveLimits* archives,
                                     ArchiveTotals* totals, IoCounts* io,
                                     RingCalls* ring_calls,
                                     IoChooser* chooser, KeyCache* cache)
    : host_(host),
      lines_(lines),
      uring_(uring),
      archives_(archives),
      totals_(totals),
      io_(io),
      ring_calls_(ring_calls),
      chooser_(uring ? chooser : nullptr),
      cache_(cache) {
  most_held_directories_ = std::max<std::size_t>(1, budget.queued_directories);
  // A helper woken for one file would make batches of one.
  if (uring_) wake_at_ = kMaxBatch;
  helpers_planned_ = static_cast<std::size_t>(std::max(1, budget.helpers));
  if (budget.helpers > 0) start_helpers(budget.helpers);
  if (threads_.empty()) {
    inline_scratch_ = std::make_unique<FingerprintScratch>();
    int error;
    if (uring_) inline_ring_ = UringFingerprinter::create(error, ring_calls_);
    ring_made(inline_ring_.get());
    return;
  }
  max_pending_ = kPendingPerJob * threads_.size();
}

void FingerprintEngine::start_helpers(int helpers) {
  threads_.reserve(static_cast<std::size_t>(helpers));
  for (int i = 0; i < helpers; ++i) {
    try {
      threads_.emplace_back([this] { worker(); });
    } catch (const std::exception&) {
      // Out of threads or memory: the ones already running will do.
      break;
    }
  }
}

FingerprintEngine::~FingerprintEngine() {
  {
    MutexLock lock(mutex_);
    closing_ = true;
  }
  work_ready_.notify_all();
  for (auto& t : threads_) t.join();
}

bool FingerprintEngine::cached_outcome(const Directory& dir,
                                       const std::string& name,
                                       const std::string& path,
                                       std::uint64_t inode, FileStamps& stamps,
                                       bool& looked_up, Found& found) {
  // A first scan pays no stat for the look-up.
  if (inode != 0 &&
      !cache_->may_hold({dir.identity().volume, inode, 0}, archives_ != nullptr))
    return false;
  looked_up = dir.stamps(name.c_str(), stamps) == 0;
  found.findings.lines.clear();
  found.findings.unreadable.clear();
  found.findings.members = 0;
  if (!looked_up ||
      !cache_->find(stamps, archives_, path, found.outcome, found.findings))
    return false;
  ++from_cache_;
  return true;
}

void FingerprintEngine::settle_stamps(Job& job) {
  if (!job.record) return;
  if (job.read_stamps.identity.known()) {
    job.stamps = job.read_stamps;
    return;
  }
  // No stamps from the read (Windows): those looked up before it, if the
  // file was not replaced (by a rename, say) meanwhile.
  FileStamps now;
  job.record = job.looked_up &&
               job.dir->stamps(job.name.c_str(), now) == 0 &&
               now.same_file_unchanged(job.stamps);
}

void FingerprintEngine::submit(std::shared_ptr<const Directory> dir,
                               std::string name, std::string path,
                               std::uint64_t inode) {
  FileStamps stamps;
  bool looked_up = false;
  const bool cached =
      cache_ && cached_outcome(*dir, name, path, inode, stamps, looked_up, found_);
  // A rescan's usual case: nothing waits to go out before the file, so its
  // line goes out now, without a job.
  if (cached && inline_scratch_ && inline_batch_.empty()) {
    deliver(std::move(path), std::move(found_.outcome), &found_.findings);
    return;
  }
  // Default-initialised: every member has its own initialiser, and
  // make_unique's value-initialisation would zero the whole job first.
  std::unique_ptr<Job> job(new Job);
  job->dir = std::move(dir);
  job->name = std::move(name);
  job->path = std::move(path);
  job->inode = inode;
  job->stamps = stamps;
  job->looked_up = looked_up;
  // Read, with a cache: the outcome is recorded once read.
  job->record = cache_ && !cached;
  if (cached) {
    job->outcome = std::move(found_.outcome);
    job->findings = std::move(found_.findings);
    job->cached = job->done = true;
  }
  if (cached && inline_scratch_) {
    // In order behind the ring's batch.
    job->dir.reset();
    inline_batch_.push_back(std::move(job));
    return;
  }
  if (chooser_ && !cached) {
    job->window = chooser_->next();
    job->uring = job->window.uring;
  } else {
    job->uring = uring_;
  }
  if (inline_ring_ && job->uring) {
    if (inline_batch_.empty() || inline_batch_.back()->dir != job->dir)
      ++inline_directories_;
    inline_batch_.push_back(std::move(job));
    if (inline_batch_.size() == kMaxBatch) deliver_inline_batch();
    return;
  }
  if (chooser_ && inline_scratch_) {
    // Files go out in order: the ring's batch first.
    if (!inline_batch_.empty()) deliver_inline_batch();
    run_plain(*job, *inline_scratch_);
    time_window(*job);
    deliver(*job);
    return;
  }
  if (inline_scratch_) {
    job->outcome = fingerprint_entry(*job->dir, job->name.c_str(),
                                     *inline_scratch_, archives_, job->path,
                                     &job->findings, &member_shown_,
                                     job->record ? &job->read_stamps : nullptr);
    settle_stamps(*job);
    count_plain(1);
    deliver(*job);
    return;
  }
  if (pending_.empty() || !same_directory(last_directory_, job->dir)) {
    job->first_of_directory = true;
    last_directory_ = job->dir;
  }
  // A cached outcome holds no directory, so it never keeps one open.
  if (cached) job->dir.reset();
  if (job->first_of_directory) ++held_directories_;
  if (!cached) unqueued_.push_back(job.get());
  pending_.push_back(std::move(job));
  // Files go to the helpers a few at a time, for the same reason they
  // take them so.
  if (unqueued_.size() >= kPlainBatch) queue_unqueued();
  // Draining to half rather than by one keeps the walk from waking for
  // every finished file.
  if (pending_.size() >= max_pending_) drain_to(max_pending_ / 2);
}

void FingerprintEngine::queue_unqueued() {
  if (unqueued_.empty()) return;
  bool wake;
  {
    MutexLock lock(mutex_);
    queue_.insert(queue_.end(), unqueued_.begin(), unqueued_.end());
    wake = idle_workers_ > 0 && queue_.size() >= wake_at_;
  }
  unqueued_.clear();
  if (wake) work_ready_.notify_all();
}

void FingerprintEngine::finish() {
  if (inline_ring_) deliver_inline_batch();
  drain_to(0);
}

void FingerprintEngine::deliver_inline_batch() {
  std::vector<Job*> jobs;
  for (auto& job : inline_batch_)
    if (!job->cached) jobs.push_back(job.get());
  if (!jobs.empty()) run_batch(*inline_ring_, jobs);
  for (auto& job : inline_batch_) {
    time_window(*job);
    deliver(*job);
  }
  inline_batch_.clear();
  inline_directories_ = 0;
}

void FingerprintEngine::run_batch(UringFingerprinter& ring,
                                  std::span<Job* const> jobs) {
  std::vector<FileRef> files;
  files.reserve(jobs.size());
  for (Job* job : jobs)
    files.push_back({job->dir.get(), job->name.c_str(),
                     job->record ? &job->read_stamps : nullptr});
  std::vector<FileOutcome> outcomes(jobs.size());
  const std::int64_t start = chooser_ ? now_ns() : 0;
  ring.run(files, outcomes);
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    jobs[i]->outcome = unless_never_keyed(*jobs[i]->dir, jobs[i]->name.c_str(),
                                          false, std::move(outcomes[i]));
    settle_stamps(*jobs[i]);
  }
  // A ring that broke in a batch did all of that batch the plain way.
  const bool ran = ring.working();
  if (chooser_) {
    const std::int64_t end = now_ns();
    for (Job* job : jobs) {
      job->started = start;
      job->finished = end;
      job->ring_ran = ran;
    }
  }
  if (io_ && ran) io_->ring_files += jobs.size();
  else count_plain(jobs.size());
}

void FingerprintEngine::run_plain(Job& job, FingerprintScratch& scratch) {
  if (chooser_) job.started = now_ns();
  job.outcome = fingerprint_entry(*job.dir, job.name.c_str(), scratch,
                                  archives_, job.path, &job.findings,
                                  &member_shown_,
                                  job.record ? &job.read_stamps : nullptr);
  settle_stamps(job);
  count_plain(1);
  if (chooser_) job.finished = now_ns();
}

void FingerprintEngine::time_window(const Job& job) {
  // A file from the cache was not read either way.
  if (!chooser_ || job.cached) return;
  if (window_files_ == 0 || job.window.index != window_.index) {
    window_ = job.window;
    window_files_ = 0;
    window_start_ = job.started;
    window_end_ = job.finished;
    window_ring_ = false;
  }
  window_start_ = std::min(window_start_, job.started);
  window_end_ = std::max(window_end_, job.finished);
  window_ring_ = window_ring_ || job.ring_ran;
  if (++window_files_ < chooser_->window_files()) return;
  chooser_->done(window_, window_files_, window_end_ - window_start_,
                 window_ring_);
  window_files_ = 0;
}

void FingerprintEngine::count_plain(std::uint64_t files) {
  if (io_) io_->plain_files += files;
}

void FingerprintEngine::ring_made(const UringFingerprinter* ring) {
  if (io_ && ring) io_->ring_up = true;
}

void FingerprintEngine::make_room_for_directory() {
  // The walk may wait on the directory: the helpers need not.
  queue_unqueued();
  if (inline_ring_ && inline_directories_ >= most_held_directories_)
    deliver_inline_batch();
  while (held_directories_ >= most_held_directories_ && !pending_.empty())
    drain_to(pending_.size() - 1);
}

void FingerprintEngine::drain_to(std::size_t limit) {
  // Every job waited for must be where a helper can take it.
  queue_unqueued();
  std::vector<std::unique_ptr<Job>> finished;
  {
    MutexLock lock(mutex_);
    for (;;) {
      while (!pending_.empty() && pending_.front()->done) {
        finished.push_back(std::move(pending_.front()));
        pending_.pop_front();
        // The last job of a run lets its directory go.
        if (pending_.empty() || pending_.front()->first_of_directory)
          --held_directories_;
      }
      if (pending_.size() <= limit) break;
      // Wait for the last job that has to go; helpers take jobs in order,
      // so the ones before it are then mostly done too. If it is already
      // done, an earlier one holds the line up: wait for the front.
      const Job* target = pending_[pending_.size() - limit - 1].get();
      if (target->done) target = pending_.front().get();
      wake_on_ = target;
      // Helpers that wait for a full batch must take what there is.
      if (idle_workers_ > 0 && !queue_.empty()) work_ready_.notify_all();
      while (!target->done) {
        // Pump outside the lock so nested handlers never wait on helpers.
        if (job_done_.wait_for(lock.native(), kPumpInterval) == std::cv_status::timeout) {
          lock.unlock();
          host_.process_events();
          member_shown_.pass_on();
          lock.lock();
        }
      }
      wake_on_ = nullptr;
    }
  }
  for (auto& job : finished) {
    time_window(*job);
    deliver(*job);
  }
}

void FingerprintEngine::deliver(Job& job) {
  if (job.record)
    cache_->record(job.stamps, archives_, job.path, job.outcome, &job.findings);
  deliver(std::move(job.path), std::move(job.outcome), &job.findings);
}

void FingerprintEngine::deliver(std::string path, FileOutcome outcome,
                                ArchiveFindings* findings) {
  switch (outcome.status) {
    case FileStatus::kAdmitted:
      ++admitted_files_;
      lines_.add({std::move(path), std::move(outcome.key)});
      break;
    case FileStatus::kUnreadable:
      ++unreadable_files_;
      host_.unreadable_file(path, outcome.error.code());
      break;
    case FileStatus::kSkipped:
    case FileStatus::kGone:
      break;
  }
  if (!findings) return;
  for (auto& line : findings->lines) lines_.add(std::move(line));
  for (const auto& member : findings->unreadable)
    host_.unreadable_member(member.path, member.reason);
  if (totals_) totals_->add(*findings);
}

void FingerprintEngine::MemberShown::reading(const std::string& path) {
  if (std::this_thread::get_id() == walk_) {
    host_.reading_member(path);
    return;
  }
  MutexLock lock(mutex_);
  latest_ = path;
  fresh_ = true;
}

void FingerprintEngine::MemberShown::pass_on() {
  std::string path;
  {
    MutexLock lock(mutex_);
    if (!fresh_) return;
    path.swap(latest_);
    fresh_ = false;
  }
  host_.reading_member(path);
}

void FingerprintEngine::worker() {
  FingerprintScratch scratch;
  int error;
  std::unique_ptr<UringFingerprinter> ring =
      uring_ ? UringFingerprinter::create(error, ring_calls_) : nullptr;
  ring_made(ring.get());
  std::vector<Job*> batch;
  MutexLock lock(mutex_);
  for (;;) {
    while (queue_.empty() && !closing_) {
      ++idle_workers_;
      work_ready_.wait(lock.native());
      --idle_workers_;
    }
    if (queue_.empty()) return;
    if (ring && queue_.front()->uring) {
      batch.clear();
      while (!queue_.empty() && batch.size() < kMaxBatch &&
             queue_.front()->uring) {
        batch.push_back(queue_.front());
        queue_.pop_front();
      }
      lock.unlock();
      run_batch(*ring, batch);
      for (Job* job : batch) job->dir.reset();
      lock.lock();
      for (Job* job : batch) mark_done(job);
      continue;
    }
    // A few files per turn of the lock, up to a fair share of the queue:
    // taking it for each file had the walk and the helpers waiting on
    // each other.
    batch.clear();
    const std::size_t share = std::clamp<std::size_t>(
        queue_.size() / helpers_planned_, 1, kPlainBatch);
    while (!queue_.empty() && batch.size() < share &&
           !(ring && queue_.front()->uring)) {
      batch.push_back(queue_.front());
      queue_.pop_front();
    }
    lock.unlock();
    for (Job* job : batch) {
      run_plain(*job, scratch);
      job->dir.reset();
    }
    lock.lock();
    for (Job* job : batch) mark_done(job);
  }
}

void FingerprintEngine::mark_done(Job* job) {
  job->done = true;
  if (job == wake_on_) job_done_.notify_one();
}

}  // namespace varniskii
