#include "core/file_io.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <iterator>

#include "core/win32_support.h"

namespace varniskii {

std::string error_text(int error) {
  // A file another program holds open, which a save cannot replace.
  if (error == EBUSY) return "in use by another program";
  char buffer[256] = "";
  if (::strerror_s(buffer, sizeof buffer, error) != 0) return "Unknown error";
  return buffer;
}

namespace {

// ReadFile takes a 32-bit count.
constexpr std::size_t kMostPerCall = std::size_t{1} << 30;

// A read refused for access was made on a descriptor not open for reading.
int read_errno() {
  const DWORD error = ::GetLastError();
  return error == ERROR_ACCESS_DENIED ? EBADF : errno_from_win32(error);
}

HANDLE handle_of(int fd) {
  return reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
}

// A C runtime descriptor owning handle; the handle is closed on failure.
int adopt(Handle handle, int flags, Fd& fd) {
  const int crt =
      ::_open_osfhandle(reinterpret_cast<intptr_t>(handle.get()), flags);
  if (crt < 0) return EMFILE;
  handle.release();
  fd = Fd(crt);
  return 0;
}

Handle open_for_reading(const std::wstring& path) {
  const RealFileSystem real;
  return Handle(::CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

}  // namespace

std::int64_t read_at(int fd, void* buffer, std::size_t count, std::uint64_t offset) {
  const HANDLE h = handle_of(fd);
  if (h == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return -1;
  }
  // A read at an offset moves a synchronous handle's file position, which
  // pread leaves alone: a later read_some must go on from where it was.
  LARGE_INTEGER position{};
  const bool seekable = ::SetFilePointerEx(h, LARGE_INTEGER{}, &position, FILE_CURRENT);
  auto* out = static_cast<char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    const std::uint64_t at = offset + done;
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(at);
    where.OffsetHigh = static_cast<DWORD>(at >> 32);
    const DWORD want = static_cast<DWORD>(std::min(count - done, kMostPerCall));
    DWORD got = 0;
    if (!::ReadFile(h, out + done, want, &got, &where)) {
      if (::GetLastError() == ERROR_HANDLE_EOF) break;
      errno = read_errno();
      if (seekable) ::SetFilePointerEx(h, position, nullptr, FILE_BEGIN);
      return -1;
    }
    if (got == 0) break;
    done += got;
  }
  if (seekable) ::SetFilePointerEx(h, position, nullptr, FILE_BEGIN);
  return static_cast<std::int64_t>(done);
}

std::int64_t read_some(int fd, void* buffer, std::size_t count) {
  const HANDLE h = handle_of(fd);
  if (h == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return -1;
  }
  DWORD got = 0;
  if (!::ReadFile(h, buffer, static_cast<DWORD>(std::min(count, kMostPerCall)),
                  &got, nullptr)) {
    // The writer of a pipe closed it: the end of the data.
    if (::GetLastError() == ERROR_BROKEN_PIPE) return 0;
    errno = read_errno();
    return -1;
  }
  return static_cast<std::int64_t>(got);
}

bool write_all(int fd, const char* data, std::size_t count) {
  const HANDLE h = handle_of(fd);
  if (h == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return false;
  }
  if (const int err = write_handle(h, data, count)) {
    errno = err;
    return false;
  }
  return true;
}

bool is_directory(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(native_path(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::int64_t regular_file_size(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExW(native_path(path).c_str(), GetFileExInfoStandard,
                              &data) ||
      (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return -1;
  return static_cast<std::int64_t>(
      (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow);
}

int open_regular_native(const std::wstring& path, Fd& fd, std::int64_t& size) {
  Handle h = open_for_reading(path);
  if (!h.ok()) {
    const DWORD error = ::GetLastError();
    // Opening a directory as a file is refused with "access denied".
    if (error == ERROR_ACCESS_DENIED) {
      const RealFileSystem real;
      const DWORD attributes = ::GetFileAttributesW(path.c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES &&
          (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return EISDIR;
    }
    return errno_from_win32(error);
  }
  // Consoles, pipes and other devices are no files to key.
  if (::GetFileType(h.get()) != FILE_TYPE_DISK) return 0;
  LARGE_INTEGER length;
  if (!::GetFileSizeEx(h.get(), &length)) return last_errno();
  size = length.QuadPart;
  return adopt(std::move(h), _O_RDONLY | _O_BINARY, fd);
}

int open_regular_path(const std::string& path, Fd& fd, std::int64_t& size) {
  return open_regular_native(native_file_path(path), fd, size);
}

int open_input(const std::string& path, Fd& fd) {
  const std::wstring native = native_path(path);
  const DWORD attributes = ::GetFileAttributesW(native.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return EISDIR;
  Handle h = open_for_reading(native);
  if (!h.ok()) return last_errno();
  return adopt(std::move(h), _O_RDONLY | _O_BINARY, fd);
}

Fd::~Fd() {
  if (fd_ >= 0) ::_close(fd_);
}

Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::_close(fd_);
    fd_ = other.release();
  }
  return *this;
}

namespace {

// A name beside path that no other writer uses at the same time.
std::wstring temporary_name(const std::wstring& path) {
  static std::atomic<unsigned> counter{0};
  const auto slash = path.rfind(L'\\');
  const std::wstring dir = path.substr(0, slash + 1);
  const std::wstring base = path.substr(slash + 1);
  return dir + L"." + base + L".tmp" +
         std::to_wstring(::GetCurrentProcessId()) + L"-" +
         std::to_wstring(counter++);
}

// What a replaced file keeps of its attributes.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE |
                                  FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// Starts a step of the save from where it stands (from): false when an
// interrupt has taken over, or takes over meanwhile.
bool enter(PendingTemporary* pending, int from) {
  return pending == nullptr ||
         pending->step.compare_exchange_strong(from, kPendingBusy);
}

void leave(PendingTemporary* pending, int to) {
  if (pending != nullptr) pending->step.store(to);
}

// Names tmp in pending before tmp is made, so that no moment exists in
// which the file is there and an interrupt does not know it. 0 with the
// step taken (kPendingBusy); EINTR when an interrupt has taken over;
// ENAMETOOLONG for a name pending cannot hold.
int arm(PendingTemporary* pending, const std::wstring& tmp) {
  if (!enter(pending, kPendingNone)) return EINTR;
  if (pending == nullptr) return 0;
  if (tmp.size() >= std::size(pending->path)) {
    leave(pending, kPendingNone);
    return ENAMETOOLONG;
  }
  std::memcpy(pending->path, tmp.c_str(), (tmp.size() + 1) * sizeof(wchar_t));
  return 0;
}

// Creates tmp and writes bytes to it, named in pending from its creation
// on. created says whether tmp exists (and is pending's to remove).
int write_new_file(const std::wstring& tmp, const BytePieces& bytes,
                   DWORD attributes, PendingTemporary* pending,
                   bool& created) {
  created = false;
  if (const int err = arm(pending, tmp)) return err;
  // Shared for deletion, so an interrupt handler can remove it meanwhile.
  Handle h(::CreateFileW(
      tmp.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
      (attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL) |
          FILE_FLAG_WRITE_THROUGH,
      nullptr));
  if (!h.ok()) {
    const int err = last_errno();
    leave(pending, kPendingNone);
    return err;
  }
  created = true;
  leave(pending, kPendingWritten);
  int err = 0;
  bytes([&](std::string_view piece) {
    err = write_handle(h.get(), piece.data(), piece.size());
    return err == 0;
  });
  if (pending != nullptr && pending->before_flush != nullptr)
    pending->before_flush();
  if (err == 0 && !::FlushFileBuffers(h.get())) err = last_errno();
  if (const int closed = h.close(); err == 0) err = closed;
  return err;
}

// Moves the written file over path. ReplaceFileW is not used: where it
// fails (Wine's does on a file open elsewhere) it leaves an empty rfXXXX.tmp
// of its own beside the target, and its fallback would be this move anyway;
// the attributes it would keep, the new file was made with.
int move_into_place(const std::wstring& tmp, const std::wstring& path) {
  if (::MoveFileExW(tmp.c_str(), path.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return 0;
  DWORD error = ::GetLastError();
  // Wine says "access denied" where Windows says "sharing violation": an
  // open for deletion tells which it is.
  if (error == ERROR_ACCESS_DENIED) {
    const Handle h(::CreateFileW(path.c_str(), DELETE, kShareAll, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                                 nullptr));
    if (!h.ok() && ::GetLastError() == ERROR_SHARING_VIOLATION)
      error = ERROR_SHARING_VIOLATION;
  }
  if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION)
    return EBUSY;
  return errno_from_win32(error);
}

}  // namespace

int replace_file(const BytePieces& bytes, const std::string& path,
                 PendingTemporary* pending) {
  const std::wstring target = native_path(path);
  // Moved onto, a folder could take the file in, not be replaced by it.
  const DWORD attributes = ::GetFileAttributesW(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return EISDIR;
  // A read-only file is refused, as Windows programs refuse it; the new
  // file is made hidden, system or archived as the one it replaces was.
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & FILE_ATTRIBUTE_READONLY) != 0)
    return EACCES;
  const DWORD kept = attributes == INVALID_FILE_ATTRIBUTES
                         ? 0
                         : attributes & kKeptAttributes;
  std::wstring tmp;
  int err = EEXIST;
  bool created = false;
  for (int attempt = 0; err == EEXIST && attempt < 100; ++attempt) {
    tmp = temporary_name(target);
    err = write_new_file(tmp, bytes, kept, pending, created);
  }
  if (!created) return err;
  // From here the written file is the save's or the interrupt's, not both:
  // an interrupt that came first removes it, and the earlier file stays.
  if (!enter(pending, kPendingWritten)) return EINTR;
  if (err == 0) err = move_into_place(tmp, target);
  if (err != 0) ::DeleteFileW(tmp.c_str());
  leave(pending, kPendingNone);
  return err;
}


}  // namespace varniskii
