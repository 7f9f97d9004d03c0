/*
 * Holds the status text and the count of unreadable items for a running command. New text is
 * marked unshown, and show_status passes it to the window once, whether called from process_events
 * or at a command's end.
 */
#include "app/command_host.h"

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
  const auto now = std::chrono::steady_clock::now();
  // At the default 20 ms, a call 5 ms after the last pump ends here.
  if (now - last_pump_ < pump_interval_) return;
  last_pump_ = now;
  show_status();
  pump_events();
}

}  // namespace varniskii
