// Three broken locking rules that clang's thread-safety analysis must
// refuse; compiled (never linked) by a test of the clang builds.
#include "core/thread_annotations.h"

namespace varniskii {

class Counter {
 public:
  // A guarded write without the mutex.
  void bump() { ++count_; }
  // A call that needs the mutex, without it.
  void bump_twice() { bump_locked(); }
  // A write after the lock was let go.
  void bump_after_unlock() {
    MutexLock lock(mutex_);
    lock.unlock();
    ++count_;
    lock.lock();
  }

 private:
  void bump_locked() REQUIRES(mutex_) { count_ += 2; }
  Mutex mutex_;
  int count_ GUARDED_BY(mutex_) = 0;
};

}  // namespace varniskii
