// The Win32 window's host services: the status text goes to StatusBar1,
// and events are pumped with PeekMessage/DispatchMessage, so a click on a
// running command's button runs its handler nested inside the command.
#pragma once

#include <windows.h>

#include <functional>

#include "app/command_host.h"

namespace varniskii {

class WinHost : public CommandHost {
 public:
  // form: the top-level window, for its dialog keys; status_bar: where
  // the status text goes.
  WinHost(HWND form, HWND status_bar) : form_(form), status_bar_(status_bar) {}

  // Runs after each pump, inside it: where tests act as a user would
  // while a command runs.
  void set_after_pump(std::function<void()> hook) {
    after_pump_ = std::move(hook);
  }

 protected:
  void show_text(const std::string& text) override;
  void pump_events() override;

 private:
  HWND form_;
  HWND status_bar_;
  std::function<void()> after_pump_;
};

// Dispatches every waiting message of this thread, with form's dialog
// keys (Tab between controls). A WM_QUIT is put back for the outer loop.
void dispatch_waiting_messages(HWND form);

}  // namespace varniskii
