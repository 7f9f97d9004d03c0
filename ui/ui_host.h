// The Qt window's host services: the status text goes to its QStatusBar
// and events are pumped through Qt's event loop. Pumping lets a click on a
// running command's button run its handler nested inside the command.
#pragma once

#include "app/command_host.h"

class QStatusBar;

namespace varniskii {

class UiHost : public CommandHost {
 public:
  explicit UiHost(QStatusBar* status_bar) : status_bar_(status_bar) {}

 protected:
  void show_text(const std::string& text) override;
  void pump_events() override;

 private:
  QStatusBar* status_bar_;
};

}  // namespace varniskii
