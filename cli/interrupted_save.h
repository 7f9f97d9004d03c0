// A save cut short by SIGINT, SIGTERM or SIGHUP leaves no temporary file:
// while a SaveInterruptGuard lives, those signals remove the temporary file
// the save names in pending(), then end the program as they would have, so
// the caller still sees death by that signal. The earlier file is whole
// either way, as only the final rename replaces it. On Windows a console's
// Ctrl+C, Ctrl+Break or close does the same, through a console control
// handler (interrupted_save_win32).
#pragma once

#include <csignal>

#include "core/file_io.h"

namespace varniskii::cli {

class SaveInterruptGuard {
 public:
  // Catches the three signals, except those ignored on entry (nohup).
  SaveInterruptGuard();
  // Gives them back their earlier actions.
  ~SaveInterruptGuard();
  SaveInterruptGuard(const SaveInterruptGuard&) = delete;
  SaveInterruptGuard& operator=(const SaveInterruptGuard&) = delete;

  // Where the save keeps its temporary file's name (replace_file).
  PendingTemporary* pending();

 private:
#ifdef _WIN32
  bool caught_ = false;
#else
  struct sigaction earlier_[3];
  bool caught_[3] = {};
#endif
};

}  // namespace varniskii::cli
