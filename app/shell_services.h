// What the window asks of the desktop: a folder chooser, the web browser
// and the file manager. The window talks to this interface only, so tests
// answer the chooser and record the pages and folders instead of opening
// them. Each window has its real one (DesktopShell, WinShell).
#pragma once

#include <optional>
#include <string>

namespace varniskii {

class ShellServices {
 public:
  virtual ~ShellServices() = default;
  // The chosen folder as a file-system path (bytes), or nothing on cancel.
  virtual std::optional<std::string> choose_folder(const char* prompt) = 0;
  // Opens a web page in the user's browser.
  virtual void open_url(const char* url) = 0;
  // Opens a folder (a path, bytes) in the file manager.
  virtual void open_folder(const std::string& path) = 0;
};

}  // namespace varniskii
