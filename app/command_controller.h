// The two commands' state, once for both windows: which button reads
// "停止", the stop flag, the folder chooser, the run of each command and a
// close asked for while one runs. A window binds its buttons' clicks and
// its close to this and shows what it is told through CommandWindow.
//
// Everything runs on the UI thread. A running command pumps events
// through the host, so a click on its button (which then reads "停止")
// runs click() again nested inside it; that nested run sets the stop flag
// and restores the caption, and the outer run winds down. Only one
// command runs at a time: a click on the other button meanwhile would
// start it nested and clear a Stop already asked for, so it does nothing.
#pragma once

#include <string>
#include <vector>

#include "app/command_host.h"
#include "app/shell_services.h"
#include "core/program_dir.h"
#include "core/signature_line.h"

namespace varniskii {

// Button1 runs the scan, Button4 the signature file.
enum class CommandButton { kScan, kSign };

// What the controller shows in a window; the status line is the host's.
class CommandWindow {
 public:
  virtual ~CommandWindow() = default;
  // Shows caption (UTF-8) on the command's button.
  virtual void set_caption(CommandButton button, const char* caption) = 0;
  // Adds a row below the others: the matched file's path and the
  // grayware's name, both bytes.
  virtual void add_row(const std::string& file, const std::string& name) = 0;
  // Closes the window once the handler now running has returned.
  virtual void close_later() = 0;
};

class CommandController {
 public:
  // files: where graysoft.txt and newgraysoft.txt live. The window, host
  // and shell are used for the controller's lifetime.
  CommandController(CommandWindow& window, CommandHost& host,
                    ShellServices& shell, SignatureFolder files);
  CommandController(const CommandController&) = delete;
  CommandController& operator=(const CommandController&) = delete;

  // A click on the command's button. While the command runs it stops it:
  // sets the stop flag and restores the idle caption. Otherwise asks for
  // a folder; once an existing directory is chosen, shows "停止", clears
  // the stop flag and runs the command, then shows the idle caption.
  void click(CommandButton button);

  // The window is asked to close. True when it may close now; while a
  // command runs, stops it, restores both captions and returns false, and
  // the window's close_later() follows once the outermost run returns.
  bool close_requested();
  // A close waits for a command to wind down.
  bool closing() const { return close_requested_; }

  // Walks directory for names matching pattern into lines, with the
  // window's host, on as many threads as the machine has cores, through
  // the user's key cache.
  void walk(const std::string& directory, const std::string& pattern,
            std::vector<SignatureLine>& lines);

  CommandHost& host() { return host_; }
  const SignatureFolder& files() const { return files_; }

 private:
  class Run;

  void scan(const std::string& folder);
  void sign(const std::string& folder);
  void show_idle(CommandButton button);

  CommandWindow& window_;
  CommandHost& host_;
  ShellServices& shell_;
  SignatureFolder files_;
  int jobs_;
  bool stop_shown_[2] = {false, false};  // by CommandButton
  int running_ = 0;  // nested runs count each
  bool close_requested_ = false;
};

}  // namespace varniskii
