// The Qt window's desktop: Qt's folder dialog and QDesktopServices; never
// a shell command line.
#pragma once

#include "app/shell_services.h"

class QWidget;

namespace varniskii {

class DesktopShell : public ShellServices {
 public:
  // owner: the window the folder dialog belongs to (may be null).
  explicit DesktopShell(QWidget* owner) : owner_(owner) {}
  std::optional<std::string> choose_folder(const char* prompt) override;
  void open_url(const char* url) override;
  void open_folder(const std::string& path) override;

 private:
  QWidget* owner_;
};

}  // namespace varniskii
