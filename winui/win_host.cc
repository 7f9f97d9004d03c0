/*
 * Keeps the window responsive while a command runs: status text is painted at once, and waiting
 * messages are dispatched without blocking for new ones.
 */
#include "winui/win_host.h"

#include <commctrl.h>

#include "winui/display_text.h"

namespace varniskii {

void WinHost::show_text(const std::string& text) {
  const std::wstring wide = display_wide(text);
  SendMessageW(status_bar_, SB_SETTEXTW, 0,
               reinterpret_cast<LPARAM>(wide.c_str()));
  // Paints now, since WM_PAINT would otherwise wait for the next pump.
  UpdateWindow(status_bar_);
}

void WinHost::show_added() {
  if (on_show_) on_show_();
}

void WinHost::pump_events() {
  dispatch_waiting_messages(form_);
  if (after_pump_) after_pump_();
}

void dispatch_waiting_messages(HWND form) {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      // The program's own loop must still see it and end.
      PostQuitMessage(static_cast<int>(msg.wParam));
      return;
    }
    // An earlier message may have destroyed form; keys IsDialogMessageW handled must not be
    // dispatched again.
    if (form && IsWindow(form) && IsDialogMessageW(form, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

}  // namespace varniskii
