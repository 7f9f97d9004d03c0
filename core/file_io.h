// Small file helpers shared by the probe, the checksum, the walk and every
// writer: reads that retry, the atomic save, the one owner of a
// descriptor. Errors come back as values (-1 or an errno), never thrown.
// POSIX and Windows each implement them (file_io_posix, file_io_win32);
// on Windows a descriptor is the C runtime's, over a Win32 handle, and
// paths are UTF-8 (WTF-8, see wide_text.h) turned into wide names.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace varniskii {

#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// The C library's text for an errno, safe on any thread (strerror's
// buffer is shared). On Windows EBUSY, a file another program holds open,
// is "in use by another program".
std::string error_text(int error);

// True when path ends in a separator: '/' everywhere, '\' on Windows.
inline bool ends_with_separator(const std::string& path) {
  if (path.empty()) return false;
  return path.back() == '/' || path.back() == kPathSeparator;
}

// Reads up to count bytes at offset, retrying short reads and EINTR until
// count bytes or end of file, and leaves the position read_some goes on
// from where it was. Returns the bytes read, or -1 on error.
std::int64_t read_at(int fd, void* buffer, std::size_t count, std::uint64_t offset);

// Reads up to count bytes from where the last read ended (a file or a
// pipe), retrying EINTR. Returns the bytes read, 0 at the end, or -1.
std::int64_t read_some(int fd, void* buffer, std::size_t count);

// Writes all of data; false with errno set on failure.
bool write_all(int fd, const char* data, std::size_t count);

// True when path names an existing directory (links followed).
bool is_directory(const std::string& path);

// The size of the regular file at path (links followed), or -1.
std::int64_t regular_file_size(const std::string& path);

#ifdef _WIN32
// Where the save and a console handler stand (PendingTemporary::step). The
// handler runs on a thread of its own, beside the save, so the two take
// turns: the save makes and moves its file only from kPendingNone or
// kPendingWritten through kPendingBusy; the handler waits out kPendingBusy,
// then takes the step (kPendingTaken), removing a written file, and the
// save gives up (EINTR). kPendingClosed: the save's owner is done.
enum PendingStep : int {
  kPendingNone,
  kPendingBusy,
  kPendingWritten,
  kPendingTaken,
  kPendingClosed,
};
#endif

// The name of a temporary file while it may exist, where a signal handler
// can read it: a fixed buffer (no allocation) and a lock-free flag that
// says whether the name is valid. The handler's owner keeps it.
struct PendingTemporary {
#ifdef _WIN32
  std::atomic<int> step{kPendingNone};
  wchar_t path[32768 + 64] = {};  // the wide name, for DeleteFileW
  // Runs between the writing and the flush, where tests slow the save.
  void (*before_flush)() = nullptr;
#else
  std::atomic<bool> armed{false};
  char path[4096 + 32] = {};
#endif
};

// Bytes handed over piece by piece, so that a large text reaches a file
// without first being joined in memory: calls put with each piece in
// order, and stops at once, returning false, when put does.
using BytePieces =
    std::function<bool(const std::function<bool(std::string_view)>& put)>;
// bytes as a single piece; bytes must outlive the pieces.
inline BytePieces one_piece(const std::string& bytes) {
  return [&bytes](const auto& put) { return put(bytes); };
}
// Writes every piece to fd (write_all); false with errno set on failure.
inline bool write_pieces(int fd, const BytePieces& bytes) {
  return bytes([fd](std::string_view piece) {
    return write_all(fd, piece.data(), piece.size());
  });
}

// Replaces path with bytes atomically: a temporary file beside it, synced,
// then renamed over it. Returns 0, or the errno of the failure; on failure
// an earlier file at path is left as it was and no temporary file remains.
// The replaced file's owner, group and mode are kept where this process
// may set them. pending, if given, holds the temporary name meanwhile.
// path must not be a symbolic link: the link would be replaced.
int replace_file(const BytePieces& bytes, const std::string& path,
                 PendingTemporary* pending = nullptr);
inline int replace_file(const std::string& bytes, const std::string& path,
                        PendingTemporary* pending = nullptr) {
  return replace_file(one_piece(bytes), path, pending);
}


// RAII owner of a file descriptor; the walk shares one for a directory
// between itself and the files still queued in it.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd();
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept;
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_;
};

// Opens path for reading and, when it is a regular file, keeps it open in
// fd with its size in size. Returns 0 with fd open for a regular file,
// EISDIR for a directory, 0 with fd closed for anything else (device,
// FIFO), or the errno of the failure.
int open_regular_path(const std::string& path, Fd& fd, std::int64_t& size);

// Opens a file, or a pipe, to be read from start to end with read_some;
// a named FIFO is opened once its writer comes. Returns 0, EISDIR for a
// directory, or the errno of the failure.
int open_input(const std::string& path, Fd& fd);

}  // namespace varniskii
