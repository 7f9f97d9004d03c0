// Locking rules the compiler checks: clang's thread-safety analysis
// (-Wthread-safety) reads these; other compilers see nothing. Mutex and
// MutexLock are std::mutex and its lock, marked so the analysis knows them.
#pragma once

#include <mutex>

#if defined(__clang__)
#define VARNISKII_TSA(x) __attribute__((x))
#else
#define VARNISKII_TSA(x)
#endif

#define CAPABILITY(x) VARNISKII_TSA(capability(x))
#define SCOPED_CAPABILITY VARNISKII_TSA(scoped_lockable)
#define GUARDED_BY(x) VARNISKII_TSA(guarded_by(x))
#define REQUIRES(...) VARNISKII_TSA(requires_capability(__VA_ARGS__))
#define EXCLUDES(...) VARNISKII_TSA(locks_excluded(__VA_ARGS__))
#define ACQUIRE(...) VARNISKII_TSA(acquire_capability(__VA_ARGS__))
#define RELEASE(...) VARNISKII_TSA(release_capability(__VA_ARGS__))

namespace varniskii {

class CAPABILITY("mutex") Mutex {
 public:
  void lock() ACQUIRE() { mutex_.lock(); }
  void unlock() RELEASE() { mutex_.unlock(); }

 private:
  friend class MutexLock;
  std::mutex mutex_;
};

// Holds a Mutex for its scope; may let go of it and take it again inside.
class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : lock_(mutex.mutex_) {}
  ~MutexLock() RELEASE() {}
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

  void lock() ACQUIRE() { lock_.lock(); }
  void unlock() RELEASE() { lock_.unlock(); }
  // For a std::condition_variable, whose waits give the mutex back before
  // they return.
  std::unique_lock<std::mutex>& native() { return lock_; }

 private:
  std::unique_lock<std::mutex> lock_;
};

}  // namespace varniskii
