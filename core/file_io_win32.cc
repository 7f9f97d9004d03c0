#include "core/file_io.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "core/win32_support.h"

namespace varniskii {

std::string error_text(int error) {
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

// Other programs may go on reading, writing, renaming or deleting a file
// while it is keyed, as they may on POSIX.
constexpr DWORD kShareAll =
    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A C runtime descriptor owning handle; the handle is closed on failure.
int adopt(HANDLE handle, int flags, Fd& fd) {
  const int crt = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), flags);
  if (crt < 0) {
    ::CloseHandle(handle);
    return EMFILE;
  }
  fd = Fd(crt);
  return 0;
}

HANDLE open_for_reading(const std::wstring& path) {
  return ::CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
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
  const HANDLE h = open_for_reading(path);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    // Opening a directory as a file is refused with "access denied".
    if (error == ERROR_ACCESS_DENIED) {
      const DWORD attributes = ::GetFileAttributesW(path.c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES &&
          (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return EISDIR;
    }
    return errno_from_win32(error);
  }
  // Consoles, pipes and other devices are no files to key.
  LARGE_INTEGER length;
  if (::GetFileType(h) != FILE_TYPE_DISK) {
    ::CloseHandle(h);
    return 0;
  }
  if (!::GetFileSizeEx(h, &length)) {
    const int err = last_errno();
    ::CloseHandle(h);
    return err;
  }
  size = length.QuadPart;
  return adopt(h, _O_RDONLY | _O_BINARY, fd);
}

int open_regular_path(const std::string& path, Fd& fd, std::int64_t& size) {
  return open_regular_native(native_path(path), fd, size);
}

int open_input(const std::string& path, Fd& fd) {
  const std::wstring native = native_path(path);
  const DWORD attributes = ::GetFileAttributesW(native.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return EISDIR;
  const HANDLE h = open_for_reading(native);
  if (h == INVALID_HANDLE_VALUE) return last_errno();
  return adopt(h, _O_RDONLY | _O_BINARY, fd);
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

// Arms pending with tmp before tmp is created, so that no moment exists
// in which the file is there and an interrupt handler does not know it.
void arm(PendingTemporary* pending, const std::wstring& tmp) {
  if (pending == nullptr) return;
  pending->armed.store(false);
  if (tmp.size() >= sizeof pending->path / sizeof pending->path[0]) return;
  std::memcpy(pending->path, tmp.c_str(), (tmp.size() + 1) * sizeof(wchar_t));
  pending->armed.store(true);
}

void disarm(PendingTemporary* pending) {
  if (pending != nullptr) pending->armed.store(false);
}

int write_new_file(const std::wstring& tmp, const std::string& bytes,
                   bool& created) {
  created = false;
  // Shared for deletion, so an interrupt handler can remove it meanwhile.
  const HANDLE h = ::CreateFileW(tmp.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE,
                                 nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH,
                                 nullptr);
  if (h == INVALID_HANDLE_VALUE) return last_errno();
  created = true;
  int err = write_handle(h, bytes.data(), bytes.size());
  if (err == 0 && !::FlushFileBuffers(h)) err = last_errno();
  if (!::CloseHandle(h) && err == 0) err = last_errno();
  return err;
}

// ReplaceFileW keeps the replaced file's attributes and security; where it
// cannot (no earlier file, another file system), a plain move does.
int move_into_place(const std::wstring& tmp, const std::wstring& path) {
  if (::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES &&
      ::ReplaceFileW(path.c_str(), tmp.c_str(), nullptr,
                     REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr))
    return 0;
  if (::MoveFileExW(tmp.c_str(), path.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return 0;
  return last_errno();
}

}  // namespace

int replace_file(const std::string& bytes, const std::string& path,
                 PendingTemporary* pending) {
  const std::wstring target = native_path(path);
  // Moved onto, a folder could take the file in, not be replaced by it.
  const DWORD attributes = ::GetFileAttributesW(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return EISDIR;
  std::wstring tmp;
  int err = EEXIST;
  bool created = false;
  for (int attempt = 0; err == EEXIST && attempt < 100; ++attempt) {
    tmp = temporary_name(target);
    arm(pending, tmp);
    err = write_new_file(tmp, bytes, created);
  }
  if (err == 0) err = move_into_place(tmp, target);
  if (err != 0 && created) ::DeleteFileW(tmp.c_str());
  disarm(pending);
  return err;
}

}  // namespace varniskii
