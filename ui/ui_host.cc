#include "ui/ui_host.h"

#include <QCoreApplication>
#include <QStatusBar>

#include "ui/display_text.h"

namespace varniskii {

void UiHost::set_status(const std::string& text) {
  status_ = text;
  status_shown_ = false;
}

void UiHost::examining(const std::string& path) {
  set_status(kComputingPrefix + path);
}

void UiHost::unreadable_directory(const std::string&, int) { ++unreadable_; }

void UiHost::unreadable_file(const std::string&, int) { ++unreadable_; }

void UiHost::unreadable_member(const std::string&, const std::string&) {
  ++unreadable_;
}

std::string UiHost::unreadable_note() const {
  if (unreadable_ == 0) return {};
  return "无法读取 " + std::to_string(unreadable_) + " 个文件或目录";
}

void UiHost::show_status() {
  if (status_shown_) return;
  status_shown_ = true;
  status_bar_->showMessage(status_display_text(status_));
}

void UiHost::process_events() {
  const auto now = std::chrono::steady_clock::now();
  if (now - last_pump_ < pump_interval_) return;
  last_pump_ = now;
  show_status();
  QCoreApplication::processEvents();
}

}  // namespace varniskii
