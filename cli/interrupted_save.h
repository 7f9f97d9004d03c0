// A save cut short by SIGINT, SIGTERM or SIGHUP leaves no temporary file:
// while a SaveInterruptGuard lives, those signals remove the temporary file
// the save names in pending(), then end the program as they would have, so
// the caller still sees death by that signal. The earlier file is whole
// either way, as only the final rename replaces it. On Windows a console's
// Ctrl+C, Ctrl+Break or close does the same, through a console control
// handler (interrupted_save_win32), which waits for a move into place
// under way and ends the program with STATUS_CONTROL_C_EXIT.
#pragma once

#include <csignal>
#ifdef _WIN32
#include <windows.h>
#endif

#include "core/file_io.h"

namespace varniskii::cli {

#ifdef _WIN32
// The console handler the guard installs, as Windows calls it on a thread
// of its own (tests call it so too).
BOOL WINAPI end_interrupted_save(DWORD event);
#endif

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
