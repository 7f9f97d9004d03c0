#include "core/win32_support.h"

#include <windows.h>

#include <cerrno>
#include <vector>

#include "core/wide_text.h"

namespace varniskii {

int errno_from_win32(unsigned long error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_PRIVILEGE_NOT_HELD:
      return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_PARAMETER:
      return EINVAL;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_NOT_READY:
      return EAGAIN;
    case ERROR_CANT_RESOLVE_FILENAME:
      return ELOOP;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
      return EPIPE;
    default:
      return EIO;
  }
}

int last_errno() { return errno_from_win32(::GetLastError()); }

// Closing a handle that is not ok() succeeds and does nothing.
int Handle::close() {
  if (!ok()) return 0;
  return ::CloseHandle(release()) ? 0 : last_errno();
}

int write_handle(void* h, const char* data, std::size_t count) {
  // WriteFile takes a 32-bit count.
  constexpr std::size_t kMostPerCall = std::size_t{1} << 30;
  while (count > 0) {
    DWORD wrote = 0;
    const DWORD chunk =
        static_cast<DWORD>(count < kMostPerCall ? count : kMostPerCall);
    if (!::WriteFile(h, data, chunk, &wrote, nullptr)) return last_errno();
    // Advances by what was written, not by chunk, so a partial write goes on where it stopped.
    data += wrote;
    count -= wrote;
  }
  return 0;
}

// Malformed bytes become U+FFFD without notice, as no flag is passed. wchar_t is 16 bits on
// Windows, so units copy one to one.
std::wstring wide_name(std::string_view name) {
  const std::u16string wide = utf8_to_wide(name);
  return std::wstring(wide.begin(), wide.end());
}

std::string utf8_name(std::wstring_view name) {
  return wide_to_utf8(std::u16string(name.begin(), name.end()));
}

namespace {

// path through GetFullPathNameW; empty when that fails.
std::wstring full_path_name(const std::wstring& path) {
  const DWORD need = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (need == 0) return {};
  std::vector<wchar_t> full(need + 1);
  const DWORD n =
      ::GetFullPathNameW(path.c_str(), need + 1, full.data(), nullptr);
  // The first call counts the terminator, the second does not. A larger n means the path outgrew
  // the buffer in between, as when the current directory changes.
  if (n == 0 || n > need) return {};
  return std::wstring(full.data(), n);
}

// True for "C:" and "C:name", which depend on that drive's current directory; false for "C:\name".
bool is_drive_relative(const std::wstring& path) {
  return path.size() >= 2 && path[1] == L':' &&
         (path.size() == 2 || (path[2] != L'\\' && path[2] != L'/'));
}

}  // namespace

RealFileSystem::RealFileSystem() {
  static const bool redirected = [] {
    BOOL wow64 = FALSE;
    return ::IsWow64Process(::GetCurrentProcess(), &wow64) && wow64;
  }();
  // Redirection is a per-thread setting, so the object must be destroyed on the thread that made
  // it. off_ keeps the destructor from reverting what was never disabled.
  if (redirected) off_ = ::Wow64DisableWow64FsRedirection(&earlier_) != 0;
}

RealFileSystem::~RealFileSystem() {
  if (off_) ::Wow64RevertWow64FsRedirection(earlier_);
}

std::string full_drive_relative_path(const std::string& path) {
  const std::wstring wide = wide_name(path);
  if (!is_drive_relative(wide)) return path;
  const std::wstring full = full_path_name(wide);
  return full.empty() ? path : utf8_name(full);
}

// Resolves only the folder and appends the last component untouched, since GetFullPathNameW would
// strip trailing dots and spaces from it: "C:\a\b." becomes "\\?\C:\a\b.", not "\\?\C:\a\b".
std::wstring native_file_path(const std::string& path) {
  const std::wstring wide = wide_name(path);
  if (wide.rfind(L"\\\\", 0) == 0) return native_path(path);
  std::wstring folder = L".";
  std::wstring name = wide;
  if (const auto cut = wide.find_last_of(L"\\/"); cut != std::wstring::npos) {
    folder = wide.substr(0, cut + 1);
    name = wide.substr(cut + 1);
  } else if (is_drive_relative(wide)) {
    folder = wide.substr(0, 2);
    name = wide.substr(2);
  }
  if (name.empty() || name == L"." || name == L"..") return native_path(path);
  std::wstring full = native_path(utf8_name(folder));
  if (full.rfind(L"\\\\.\\", 0) == 0) return native_path(path);
  if (full.back() != L'\\') full += L'\\';
  return full + name;
}

std::wstring native_path(const std::string& path) {
  const std::wstring wide = wide_name(path);
  // Already in the literal form; normalizing it could change the name.
  if (wide.rfind(L"\\\\?\\", 0) == 0) return wide;
  const std::wstring absolute = full_path_name(wide);
  if (absolute.empty()) return wide;
  // Devices ("NUL" becomes "\\.\NUL") keep their own form.
  if (absolute.rfind(L"\\\\.\\", 0) == 0 || absolute.rfind(L"\\\\?\\", 0) == 0)
    return absolute;
  // "\\server\share\x" becomes "\\?\UNC\server\share\x"; substr(2) drops the leading backslashes.
  if (absolute.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + absolute.substr(2);
  return L"\\\\?\\" + absolute;
}

}  // namespace varniskii
