// The host services a window gives the walk, the checksum and matching,
// apart from the toolkit: the status text and event pumping, both
// rate-limited, and the count of what the walk could not read. Each window
// derives from it and says how a text is shown and how events are pumped.
//
// set_status only records the text. process_events pumps events at most
// once per pump interval, so a Stop click acts at once, and shows progress
// (the latest text; the rows a window held back) less often, as showing
// costs a repaint: tens of milliseconds under Wine. So a walk of many small
// files or a scan of many found files is not slowed by redrawing.
// show_status shows the recorded text at once; commands call it when they
// end so the last text stays.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "app/texts.h"
#include "core/host.h"

namespace varniskii {

class CommandHost : public Host {
 public:
  // Short enough that a Stop click takes effect at once to the user.
  static constexpr std::chrono::milliseconds kDefaultPumpInterval{20};
  // Progress is shown at most every kShowInterval. When the pump of a show
  // (its repaint) takes longer than a tenth of that, the next show waits
  // ten times as long, up to kLongestShowInterval, so that showing takes
  // about a tenth of the time at most.
  static constexpr std::chrono::milliseconds kShowInterval{100};
  static constexpr std::chrono::milliseconds kLongestShowInterval{1000};

  // Replaces the one text of the status line.
  void set_status(const std::string& text);
  // The status text kComputingPrefix + path.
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
  // Zero pumps and shows progress on every call.
  void set_pump_interval(std::chrono::nanoseconds interval) {
    pump_interval_ = interval;
  }

 protected:
  // Puts text (bytes, as set) on the status line.
  virtual void show_text(const std::string& text) = 0;
  // Shows what else the window held back since the last show (rows).
  virtual void show_added() {}
  // Runs every waiting window event, then returns.
  virtual void pump_events() = 0;

 private:
  using Clock = std::chrono::steady_clock;

  std::string status_;
  bool status_shown_ = true;
  std::chrono::nanoseconds pump_interval_ = kDefaultPumpInterval;
  Clock::time_point last_pump_{};
  Clock::time_point last_show_{};
  std::chrono::nanoseconds show_gap_ = kShowInterval;
  std::uint64_t unreadable_ = 0;
};

}  // namespace varniskii
