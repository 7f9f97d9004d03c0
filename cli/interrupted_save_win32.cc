#include <windows.h>

#include "cli/interrupted_save.h"

namespace varniskii::cli {

namespace {

// The handler runs on a thread of its own and reaches nothing but globals:
// this one name, and the step through which it and the save take turns.
PendingTemporary g_pending;

}  // namespace

// Windows calls this on a new thread while the save goes on. It waits out
// a step of the save under way (the file being made, or moved into place),
// takes the file from the save, removes it if it was written, and ends the
// program as Windows ends an interrupted one: the earlier file is whole,
// or the new one is in place, never neither. Once the guard is gone, the
// event passes on to the default handler.
BOOL WINAPI end_interrupted_save(DWORD) {
  for (;;) {
    int step = g_pending.step.load();
    if (step == kPendingClosed) return FALSE;
    if (step == kPendingBusy) {
      ::Sleep(1);
      continue;
    }
    if (g_pending.step.compare_exchange_strong(step, kPendingTaken)) {
      if (step == kPendingWritten) ::DeleteFileW(g_pending.path);
      break;
    }
  }
  ::ExitProcess(STATUS_CONTROL_C_EXIT);
}

SaveInterruptGuard::SaveInterruptGuard() {
  g_pending.step.store(kPendingNone);
  g_pending.before_flush = nullptr;
  caught_ = ::SetConsoleCtrlHandler(end_interrupted_save, TRUE) != 0;
}

SaveInterruptGuard::~SaveInterruptGuard() {
  // An interrupt that has taken the save ends the program with its own
  // status; this thread must not end it first with another.
  int step = kPendingNone;
  if (!g_pending.step.compare_exchange_strong(step, kPendingClosed))
    ::Sleep(INFINITE);
  if (caught_) ::SetConsoleCtrlHandler(end_interrupted_save, FALSE);
}

PendingTemporary* SaveInterruptGuard::pending() { return &g_pending; }

}  // namespace varniskii::cli
