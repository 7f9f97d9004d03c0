#include <windows.h>

#include "cli/interrupted_save.h"

namespace varniskii::cli {

namespace {

// The handler runs on a thread of its own and reaches nothing but globals:
// this one name, written before the file exists and read with the flag
// that says it is valid.
PendingTemporary g_pending;

// The file was opened shared for deletion, so it goes even while written.
// FALSE passes the event on to the default handler, which ends the program.
BOOL WINAPI remove_temporary(DWORD) {
  if (g_pending.armed.load()) ::DeleteFileW(g_pending.path);
  return FALSE;
}

}  // namespace

SaveInterruptGuard::SaveInterruptGuard() {
  g_pending.armed.store(false);
  caught_ = ::SetConsoleCtrlHandler(remove_temporary, TRUE) != 0;
}

SaveInterruptGuard::~SaveInterruptGuard() {
  if (caught_) ::SetConsoleCtrlHandler(remove_temporary, FALSE);
  g_pending.armed.store(false);
}

PendingTemporary* SaveInterruptGuard::pending() { return &g_pending; }

}  // namespace varniskii::cli
