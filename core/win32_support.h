// What the Windows file layer shares: Win32 errors as errno values (the
// walk, the hosts and the messages speak errno), and UTF-8 paths as the
// wide names the W functions take, in the "\\?\" form that lifts the
// MAX_PATH limit. Windows only.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "core/file_io.h"

namespace varniskii {

// How the file layer opens files: other programs may go on reading,
// writing, renaming or deleting a file meanwhile, as they may on POSIX.
inline constexpr DWORD kShareAll =
    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Owner of a Win32 handle, as Fd is of a descriptor: closed when the owner
// goes. Both of Win32's "no handle" values (INVALID_HANDLE_VALUE from
// CreateFileW, null from CreateMutexW) count as none.
class Handle {
 public:
  explicit Handle(HANDLE h = INVALID_HANDLE_VALUE) : h_(h) {}
  ~Handle() {
    if (ok()) ::CloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  Handle(Handle&& other) noexcept : h_(other.release()) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      if (ok()) ::CloseHandle(h_);
      h_ = other.release();
    }
    return *this;
  }
  HANDLE get() const { return h_; }
  HANDLE release() {
    const HANDLE h = h_;
    h_ = INVALID_HANDLE_VALUE;
    return h;
  }
  bool ok() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
  // Closes the handle now: 0, or the errno of a failed close (a write
  // through it may fail only then).
  int close();

 private:
  HANDLE h_;
};

// The errno nearest to a Win32 error code (EIO when none is).
int errno_from_win32(unsigned long error);
// The same for GetLastError().
int last_errno();

// path (UTF-8, relative or absolute, '/' or '\') as an absolute wide path
// in the "\\?\" form; device paths ("\\.\", "NUL") stay as they are.
std::wstring native_path(const std::string& path);
// path as a file in a folder, as the walk opens what it lists: the folder
// made absolute, the last name kept as it stands, in the "\\?\" form. A
// reserved name (NUL.dll, com1.dll, aux.exe) is thus the file of that
// name, never the device; a device path ("\\.\NUL") stays one.
std::wstring native_file_path(const std::string& path);
// A drive-relative path ("Z:", "Z:sub": the drive's current folder) as the
// full path it stands for; any other path unchanged.
std::string full_drive_relative_path(const std::string& path);
// name (UTF-8) as a wide name, unchanged otherwise.
std::wstring wide_name(std::string_view name);
// A wide name from the file system as UTF-8 (WTF-8).
std::string utf8_name(std::wstring_view name);

// While alive, turns WOW64 file-system redirection off on this thread, so
// a 32-bit process on 64-bit Windows opens and lists the real System32,
// not SysWOW64, under that name. Nothing where nothing is redirected (a
// 64-bit process, 32-bit Windows). Held around single file calls only:
// a DLL loaded meanwhile would be looked for in the real System32.
class RealFileSystem {
 public:
  RealFileSystem();
  ~RealFileSystem();
  RealFileSystem(const RealFileSystem&) = delete;
  RealFileSystem& operator=(const RealFileSystem&) = delete;

 private:
  void* earlier_ = nullptr;
  bool off_ = false;
};

// Writes all of data to the Win32 handle h; 0, or the errno of the failure.
int write_handle(void* h, const char* data, std::size_t count);

// open_regular_path for a path already in its wide form.
int open_regular_native(const std::wstring& path, Fd& fd, std::int64_t& size);

}  // namespace varniskii
