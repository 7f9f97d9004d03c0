#include "app/command_host.h"

#include <algorithm>

namespace varniskii {

void CommandHost::set_status(const std::string& text) {
  status_ = text;
  status_shown_ = false;
}

void CommandHost::examining(const std::string& path) {
  set_status(kComputingPrefix + path);
}

void CommandHost::unreadable_directory(const std::string&, int) {
  ++unreadable_;
}

void CommandHost::unreadable_file(const std::string&, int) { ++unreadable_; }

void CommandHost::unreadable_member(const std::string&, const std::string&) {
  ++unreadable_;
}

std::string CommandHost::unreadable_note() const {
  if (unreadable_ == 0) return {};
  return kUnreadableCountBefore + std::to_string(unreadable_) +
         kUnreadableCountAfter;
}

void CommandHost::show_status() {
  if (status_shown_) return;
  status_shown_ = true;
  show_text(status_);
}

void CommandHost::process_events() {
  const Clock::time_point start = Clock::now();
  if (start - last_pump_ < pump_interval_) return;
  const bool every_call = pump_interval_ == std::chrono::nanoseconds::zero();
  const bool show = every_call || start - last_show_ >= show_gap_;
  if (show) {
    show_status();
    show_added();
  }
  pump_events();
  // Timed from the pump's end: a pump slower than the interval must not
  // make every call pump.
  last_pump_ = Clock::now();
  if (show) {
    last_show_ = last_pump_;
    show_gap_ = std::clamp<std::chrono::nanoseconds>(
        10 * (last_pump_ - start), kShowInterval, kLongestShowInterval);
  }
}

}  // namespace varniskii
