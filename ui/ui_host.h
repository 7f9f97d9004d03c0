// The window's host services for the walk, the checksum and matching: the
// status line and event pumping on the one UI thread. Pumping lets a click
// on a running command's button run its handler nested inside the command.
//
// Both are rate-limited so a walk of many small files is not slowed by
// redrawing: set_status only records the text, and process_events shows
// the latest text and runs the event loop at most once per pump interval.
// show_status shows the recorded text at once; commands call it when they
// end so the last text is what stays on the status line.
//
// It also counts the files, directories and archive members the walk could
// not read during the current command, so that a command can end by saying
// so: a scan that skipped part of the tree must not look clean.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "core/host.h"

class QStatusBar;

namespace varniskii {

class UiHost : public Host {
 public:
  // Short enough that a Stop click takes effect at once to the user.
  static constexpr std::chrono::milliseconds kDefaultPumpInterval{20};

  explicit UiHost(QStatusBar* status_bar) : status_bar_(status_bar) {}

  void set_status(const std::string& text) override;
  // The status text "计算 " + path.
  void examining(const std::string& path) override;
  void process_events() override;
  void unreadable_directory(const std::string& path, int err) override;
  void unreadable_file(const std::string& path, int err) override;
  void unreadable_member(const std::string& path,
                         const std::string& reason) override;

  // A command starts: nothing it could not read yet.
  void begin_command() { unreadable_ = 0; }
  // "无法读取 N 个文件或目录" for the current command; empty when it read
  // everything.
  std::string unreadable_note() const;

  void show_status();
  const std::string& status() const { return status_; }
  // Zero pumps on every call.
  void set_pump_interval(std::chrono::nanoseconds interval) {
    pump_interval_ = interval;
  }

 private:
  QStatusBar* status_bar_;
  std::string status_;
  bool status_shown_ = true;
  std::chrono::nanoseconds pump_interval_ = kDefaultPumpInterval;
  std::chrono::steady_clock::time_point last_pump_{};
  std::uint64_t unreadable_ = 0;
};

}  // namespace varniskii
