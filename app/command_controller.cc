/*
 * Turns button clicks and a close request into runs of the two commands. A starting click asks for
 * a folder, switches the caption, clears the stop flag and calls scan or sign, which hand the flow
 * functions callbacks leading back to walk and the window. Clicks and closes that arrive during
 * that call only change the stop flag and the state here, and the outer call acts on them as it
 * unwinds.
 */
#include "app/command_controller.h"

#include <algorithm>
#include <optional>
#include <thread>

#include "app/command_flow.h"
#include "app/texts.h"
#include "core/cached_walk.h"
#include "core/directory_walk.h"
#include "core/file_io.h"
#include "core/name_pattern.h"
#include "core/stop_flag.h"
#include "core/text_encoding.h"

namespace varniskii {

namespace {

// File names are appended to the folder's path.
std::string with_separator(std::string dir) {
#ifdef _WIN32
  // An empty path becomes a lone separator; one already ending in either slash is kept, so
  // "C:/data/" stays and "C:\data" gains a backslash.
  if (dir.empty() || (dir.back() != '\\' && dir.back() != '/')) dir += '\\';
#else
  if (dir.empty() || dir.back() != '/') dir += '/';
#endif
  return dir;
}

const char* idle_caption(CommandButton button) {
  return button == CommandButton::kScan ? kScanCaption : kSignCaption;
}

const char* prompt(CommandButton button) {
  return button == CommandButton::kScan ? kScanPrompt : kSignPrompt;
}

// Subscripts stop_shown_, which has two slots, so the enumerators must stay 0 and 1.
int index(CommandButton button) { return static_cast<int>(button); }

}  // namespace

// Counts running commands, nested ones included; when the last one ends
// after a close was asked for, the window closes.
class CommandController::Run {
 public:
  explicit Run(CommandController& controller) : controller_(controller) {
    ++controller_.running_;
  }
  ~Run() {
    // Only the count falling to 0 closes: with two runs alive, the inner one leaves it at 1 and
    // the outer one closes.
    if (--controller_.running_ == 0 && controller_.close_requested_)
      controller_.window_.close_later();
  }
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

 private:
  CommandController& controller_;
};

// The flows append file names straight to files_.path, hence the separator. hardware_concurrency
// may return 0 when the count is unknown; max makes that one job.
CommandController::CommandController(CommandWindow& window, CommandHost& host,
                                     ShellServices& shell,
                                     SignatureFolder files)
    : window_(window),
      host_(host),
      shell_(shell),
      files_{with_separator(std::move(files.path)), files.beside_program},
      jobs_(static_cast<int>(
          std::max(1u, std::thread::hardware_concurrency()))) {}

void CommandController::click(CommandButton button) {
  // Must precede the running check, which would swallow a Stop click. Once stopped, a further
  // click during the wind-down falls through to that check and does nothing.
  if (stop_shown_[index(button)]) {
    stop_flag = 1;
    show_idle(button);
    return;
  }
  if (close_requested_ || running_ > 0) return;
  const std::optional<std::string> folder =
      shell_.choose_folder(prompt(button));
  if (!folder || !is_directory(*folder)) return;
  stop_shown_[index(button)] = true;
  window_.set_caption(button, kStopCaption);
  // An earlier Stop leaves the flag at 1, which would stop this run too.
  stop_flag = 0;
  // Lives until scan or sign has returned, so close_later comes after their last use of the
  // window.
  Run run(*this);
  if (button == CommandButton::kScan)
    scan(*folder);
  else
    sign(*folder);
}

bool CommandController::close_requested() {
  if (running_ == 0) return true;
  // Wind the commands down first and close once the outermost has
  // returned, so no handler runs on after the window's controls are gone.
  close_requested_ = true;
  stop_flag = 1;
  show_idle(CommandButton::kScan);
  show_idle(CommandButton::kSign);
  return false;
}

void CommandController::walk(const std::string& directory,
                             const std::string& pattern,
                             std::vector<SignatureLine>& lines) {
  WalkOptions options;
  options.jobs = jobs_;
  scan_with_user_cache(directory, pattern, lines, host_, options);
}

void CommandController::scan(const std::string& folder) {
  const auto walk_folder = [this](const std::string& dir,
                                  std::vector<SignatureLine>& lines) {
    walk(dir, kAllFilesPattern, lines);
  };
  const auto add_row = [this](const SignatureLine& line,
                              const std::string& name, TextEncoding encoding) {
    window_.add_row(line.left, utf8_text(name, encoding));
  };
  struct RowsDone {
    CommandWindow& window;
    ~RowsDone() { window.rows_done(); }
  } rows_done{window_};
  // A stopped scan finds the caption restored by the nested click.
  if (scan_folder(host_, files_, folder, walk_folder, add_row))
    show_idle(CommandButton::kScan);
}

void CommandController::sign(const std::string& folder) {
  const auto walk_folder = [this](const std::string& dir,
                                  std::vector<SignatureLine>& lines) {
    walk(dir, kAllFilesPattern, lines);
  };
  sign_folder(host_, files_, folder, walk_folder);
  // Runs after a Stop as well, where it merely repeats what the nested click did.
  show_idle(CommandButton::kSign);
  // A window on its way out opens no file manager.
  if (!close_requested_) shell_.open_folder(files_.path);
}

void CommandController::show_idle(CommandButton button) {
  // Makes the button's next click a start instead of a Stop.
  stop_shown_[index(button)] = false;
  window_.set_caption(button, idle_caption(button));
}

}  // namespace varniskii
