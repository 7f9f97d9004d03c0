// Writing a command's output to a path without damaging what is there.
// A regular file, or a missing one, is replaced atomically (replace_file);
// a symbolic link is followed and the file it leads to is replaced in that
// file's own folder, the link staying a link. A character device, FIFO or
// socket is written to directly, without rename or fsync, so /dev/null
// stays a device and a pipe's reader gets the bytes. A directory is
// refused with EISDIR.
#pragma once

#include <string>

#include "core/file_io.h"

namespace varniskii {

// Checks, without writing, that save_output could write to path: 0, or the
// errno that would stop it (EISDIR, ENOENT for a missing folder, EACCES,
// EROFS, ELOOP...). Lets a command fail before long work, not after.
int check_output(const std::string& path);

// Writes bytes to path as described above. Returns 0 or an errno; a failed
// replacement leaves the earlier file whole. pending as in replace_file.
int save_output(const BytePieces& bytes, const std::string& path,
                PendingTemporary* pending = nullptr);
inline int save_output(const std::string& bytes, const std::string& path,
                       PendingTemporary* pending = nullptr) {
  return save_output(one_piece(bytes), path, pending);
}

// Makes read-modify-replace cycles on one output run one after another
// across processes: while held, no other OutputLock is held on the folder
// where save_output replaces the file (an advisory flock on the folder;
// on Windows a named mutex for it). Nothing is locked for a device or
// pipe. Released when destroyed.
class OutputLock {
 public:
  OutputLock() = default;
  ~OutputLock();
  OutputLock(const OutputLock&) = delete;
  OutputLock& operator=(const OutputLock&) = delete;

 private:
  friend int lock_output(const std::string& path, OutputLock& lock);
#ifdef _WIN32
  void* mutex_ = nullptr;
#else
  Fd folder_;
#endif
};

// Waits for and takes lock for path. Returns 0, or the errno that stops
// it, which is also what would stop save_output (a missing folder, say).
int lock_output(const std::string& path, OutputLock& lock);

}  // namespace varniskii
