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

int write_handle(void* h, const char* data, std::size_t count) {
  // WriteFile takes a 32-bit count.
  constexpr std::size_t kMostPerCall = std::size_t{1} << 30;
  while (count > 0) {
    DWORD wrote = 0;
    const DWORD chunk =
        static_cast<DWORD>(count < kMostPerCall ? count : kMostPerCall);
    if (!::WriteFile(h, data, chunk, &wrote, nullptr)) return last_errno();
    data += wrote;
    count -= wrote;
  }
  return 0;
}

std::wstring wide_name(std::string_view name) {
  const std::u16string wide = utf8_to_wide(name);
  return std::wstring(wide.begin(), wide.end());
}

std::string utf8_name(std::wstring_view name) {
  return wide_to_utf8(std::u16string(name.begin(), name.end()));
}

std::wstring native_path(const std::string& path) {
  const std::wstring wide = wide_name(path);
  if (wide.rfind(L"\\\\?\\", 0) == 0) return wide;
  const DWORD need = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (need == 0) return wide;
  std::vector<wchar_t> full(need + 1);
  const DWORD n =
      ::GetFullPathNameW(wide.c_str(), need + 1, full.data(), nullptr);
  if (n == 0 || n > need) return wide;
  std::wstring absolute(full.data(), n);
  // Devices ("NUL" becomes "\\.\NUL") keep their own form.
  if (absolute.rfind(L"\\\\.\\", 0) == 0 || absolute.rfind(L"\\\\?\\", 0) == 0)
    return absolute;
  if (absolute.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + absolute.substr(2);
  return L"\\\\?\\" + absolute;
}

}  // namespace varniskii
