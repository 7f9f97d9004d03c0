// The Win32 window's desktop: the shell's folder browser, and
// ShellExecuteW for web pages ("open") and the program folder
// ("explore"), with the main window as owner; never a command line.
#pragma once

#include <windows.h>

#include "app/shell_services.h"

namespace varniskii {

class WinShell : public ShellServices {
 public:
  explicit WinShell(HWND owner) : owner_(owner) {}
  // Rooted at the desktop, file-system folders only, nothing preselected.
  std::optional<std::string> choose_folder(const char* prompt) override;
  void open_url(const char* url) override;
  void open_folder(const std::string& path) override;

 private:
  HWND owner_;
};

}  // namespace varniskii
