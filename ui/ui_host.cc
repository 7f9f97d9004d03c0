/*
 * Shows a command's status text in the status bar and lets Qt handle waiting events.
 */
#include "ui/ui_host.h"

#include <QCoreApplication>
#include <QStatusBar>

#include "ui/display_text.h"

namespace varniskii {

void UiHost::show_text(const std::string& text) {
  status_bar_->showMessage(status_display_text(text));
}

void UiHost::pump_events() { QCoreApplication::processEvents(); }

}  // namespace varniskii
