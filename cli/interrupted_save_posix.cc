#include "cli/interrupted_save.h"

#include <unistd.h>

namespace varniskii::cli {

namespace {

constexpr int kSignals[3] = {SIGINT, SIGTERM, SIGHUP};

// A signal handler reaches nothing but globals: this one name, written
// before the file exists and read with the flag that says it is valid.
PendingTemporary g_pending;
static_assert(std::atomic<bool>::is_always_lock_free,
              "the flag is read in a signal handler");

// Async-signal-safe calls only. SA_RESETHAND has restored the default
// action, so the raised signal ends the program (as the handler returns,
// the signal being blocked while it runs).
void remove_temporary_and_die(int signal) {
  if (g_pending.armed.load()) ::unlink(g_pending.path);
  ::raise(signal);
}

}  // namespace

SaveInterruptGuard::SaveInterruptGuard() {
  g_pending.armed.store(false);
  struct sigaction action {};
  action.sa_handler = remove_temporary_and_die;
  action.sa_flags = SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (int signal : kSignals) sigaddset(&action.sa_mask, signal);
  for (int i = 0; i < 3; ++i) {
    if (::sigaction(kSignals[i], nullptr, &earlier_[i]) != 0 ||
        earlier_[i].sa_handler == SIG_IGN)
      continue;
    caught_[i] = ::sigaction(kSignals[i], &action, nullptr) == 0;
  }
}

SaveInterruptGuard::~SaveInterruptGuard() {
  for (int i = 0; i < 3; ++i)
    if (caught_[i]) ::sigaction(kSignals[i], &earlier_[i], nullptr);
  g_pending.armed.store(false);
}

PendingTemporary* SaveInterruptGuard::pending() { return &g_pending; }

}  // namespace varniskii::cli
