#include "core/io_choice.h"

#include <algorithm>

namespace varniskii {

const char* io_choice_name(IoChoice choice) {
  switch (choice) {
    case IoChoice::kNotAuto: return "";
    case IoChoice::kUntimed: return "untimed";
    case IoChoice::kUring: return "uring";
    case IoChoice::kSync: return "sync";
    case IoChoice::kUnavailable: return "unavailable";
  }
  return "";
}

IoChooser::IoChooser(const IoPlan& plan, bool uring)
    : plan_(plan), uring_allowed_(uring) {}

// Each pair of a trial is run in the other order from the one before
// (uring, sync, sync, uring, ...), so a machine that speeds up or slows
// down during the trial favours neither way.
bool IoChooser::trial_way(int step) const {
  const bool first_of_pair = step % 2 == 0;
  const bool pair_starts_uring = (step / 2) % 2 == 0;
  return first_of_pair == pair_starts_uring;
}

IoChooser::Window IoChooser::next() {
  const std::uint64_t index = files_ / plan_.window_files;
  ++files_;
  if (started_ && index == current_.index) return current_;
  started_ = true;
  Window w;
  w.index = index;
  if (!uring_allowed_) {
    w.uring = false;
  } else if (index * plan_.window_files < plan_.untimed_files) {
    w.uring = true;
  } else {
    if (trial_ < 0 && (!timed_ || retry_)) {
      trial_ = trials_++;
      trial_step_ = 0;
      retry_ = false;
      seen_[0] = seen_[1] = 0;
    }
    if (trial_ >= 0 && trial_step_ < 2 * plan_.pairs) {
      w.uring = trial_way(trial_step_);
      w.trial = trial_;
      ++trial_step_;
    } else {
      // Every window of the trial is planned but not all are timed yet.
      w.uring = chosen_uring_;
    }
  }
  current_ = w;
  return w;
}

void IoChooser::done(const Window& window, std::uint64_t files,
                     std::int64_t nanos, bool ring_ran) {
  if (files == 0) return;
  if (window.uring && !ring_ran) {
    uring_allowed_ = false;
    trial_ = -1;
    return;
  }
  const double per_file = static_cast<double>(std::max<std::int64_t>(nanos, 1)) /
                          static_cast<double>(files);
  if (window.trial >= 0) {
    if (window.trial != trial_) return;  // a trial that has settled
    const int way = window.uring ? 1 : 0;
    // The quicker of a way's windows: a burst of load from elsewhere only
    // ever slows a window down.
    if (seen_[way] == 0 || per_file < best_[way]) best_[way] = per_file;
    ++seen_[way];
    if (seen_[0] == plan_.pairs && seen_[1] == plan_.pairs)
      settle(best_[1] <= best_[0]);
    return;
  }
  if (!timed_ || trial_ >= 0 || retry_ || window.uring != chosen_uring_) return;
  const double ratio = per_file / chosen_per_file_;
  if (ratio <= plan_.drift_ratio && ratio * plan_.drift_ratio >= 1) {
    drifted_ = 0;
    return;
  }
  if (++drifted_ >= plan_.drift_windows) retry_ = true;
}

void IoChooser::settle(bool uring) {
  chosen_uring_ = uring;
  chosen_per_file_ = best_[uring ? 1 : 0];
  timed_ = true;
  trial_ = -1;
  drifted_ = 0;
}

IoChoice IoChooser::choice() const {
  if (!uring_allowed_) return IoChoice::kUnavailable;
  if (!timed_) return IoChoice::kUntimed;
  return chosen_uring_ ? IoChoice::kUring : IoChoice::kSync;
}

}  // namespace varniskii
