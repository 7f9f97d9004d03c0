// How `--io auto` picks between io_uring and the plain calls as the walk
// goes. Which is faster depends on the machine, the number of threads and
// whether the files are cached, so both are timed on the tree itself:
// past its first files (a small tree is read through io_uring, untimed, as
// it always was) windows of files go one way and the other in turn, and
// the faster way reads on. Windows of that way that keep running far
// faster or slower than it did then (the walk reached files that are, or
// are not, cached) start another trial. The times come from the caller, so the
// rule is a plain value.
#pragma once

#include <cstddef>
#include <cstdint>

namespace varniskii {

struct IoPlan {
  std::uint64_t untimed_files = 1024;  // read through io_uring before a trial
  std::uint64_t window_files = 128;    // files a window holds
  int pairs = 2;                       // windows each way in one trial
  // The chosen way this far off its trial time in this many windows in a
  // row: try again. One window alone may have met a burst of load.
  double drift_ratio = 3.0;
  int drift_windows = 3;
};

// What auto settled on by the end of a walk.
enum class IoChoice {
  kNotAuto,      // --io uring or --io sync
  kUntimed,      // too few files to time: io_uring, as for every tree
  kUring,        // timed faster
  kSync,         // timed faster
  kUnavailable,  // io_uring cannot run here (or archives): plain calls
};

const char* io_choice_name(IoChoice choice);

class IoChooser {
 public:
  // The way of one window, fixed when its first file is handed over.
  struct Window {
    std::uint64_t index = 0;
    bool uring = false;
    int trial = -1;  // which trial it belongs to, or -1
  };

  // uring: whether io_uring can run at all here.
  IoChooser(const IoPlan& plan, bool uring);

  // The window of the next file handed over.
  Window next();
  // All of a window's files are done, in nanoseconds from the first
  // one's start to the last one's end; ring_ran: for a uring window,
  // whether any of its files went through a ring (none: rings cannot be
  // set up here, so the plain calls read on).
  void done(const Window& window, std::uint64_t files, std::int64_t nanos,
            bool ring_ran);

  IoChoice choice() const;
  int trials() const { return trials_; }
  std::uint64_t window_files() const { return plan_.window_files; }

 private:
  bool trial_way(int step) const;
  void settle(bool uring);

  const IoPlan plan_;
  bool uring_allowed_;
  std::uint64_t files_ = 0;
  Window current_{};
  bool started_ = false;
  bool timed_ = false;   // a trial has settled once
  bool chosen_uring_ = true;
  double chosen_per_file_ = 0;  // the chosen way's time a file then
  // The trial under way: -1 when none. Windows are planned when their
  // first file comes and timed once their last is done, so a trial's
  // remaining windows are planned before its result is known.
  int trial_ = -1;
  int trial_step_ = 0;   // next step to plan
  bool retry_ = false;   // start a trial at the next window
  int drifted_ = 0;      // windows in a row off the chosen way's time
  double best_[2] = {0, 0};  // per file, [sync, uring]
  int seen_[2] = {0, 0};
  int trials_ = 0;
};

}  // namespace varniskii
