#include "core/output_file.h"

#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <cwctype>
#include <vector>

#include "core/output_target.h"
#include "core/win32_support.h"

namespace varniskii {

namespace {

std::wstring folder_of(const std::wstring& path) {
  return path.substr(0, path.rfind(L'\\'));
}

// The file that the existing path ends in once links are followed, in its
// "\\?\" form; path itself when that cannot be told.
std::wstring final_path(HANDLE h, const std::wstring& path) {
  const DWORD need = ::GetFinalPathNameByHandleW(h, nullptr, 0, 0);
  if (need == 0) return path;
  std::vector<wchar_t> buffer(need + 1);
  const DWORD n = ::GetFinalPathNameByHandleW(h, buffer.data(), need + 1, 0);
  if (n == 0 || n > need) return path;
  return std::wstring(buffer.data(), n);
}

// Whether a new file can be made in folder: made and at once removed.
int check_folder(const std::wstring& folder) {
  const DWORD attributes = ::GetFileAttributesW(folder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return last_errno();
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return ENOTDIR;
  const std::wstring probe = folder + L"\\.varniskii-write-test-" +
                             std::to_wstring(::GetCurrentProcessId());
  const Handle h(::CreateFileW(
      probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
      FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
  return h.ok() ? 0 : last_errno();
}

}  // namespace

// An existing disk file is replaced where its links lead; a device (NUL,
// CON, a pipe) is written to as it stands.
int resolve_output(const std::string& path, OutputTarget& target) {
  const std::wstring native = native_path(path);
  const DWORD attributes = ::GetFileAttributesW(native.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return EISDIR;
  Handle h(::CreateFileW(native.c_str(), FILE_READ_ATTRIBUTES, kShareAll,
                         nullptr, OPEN_EXISTING, 0, nullptr));
  if (h.ok()) {
    const bool disk = ::GetFileType(h.get()) == FILE_TYPE_DISK;
    target = {disk ? OutputTarget::Kind::kFile : OutputTarget::Kind::kStream,
              disk ? final_path(h.get(), native) : native};
    h.close();
    if (!disk) return 0;
    // replace_file refuses it; said here, before any long work.
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_READONLY) != 0)
      return EACCES;
  } else if (const DWORD error = ::GetLastError();
             error != ERROR_FILE_NOT_FOUND) {
    return errno_from_win32(error);
  } else {
    target = {OutputTarget::Kind::kFile, native};
  }
  return check_folder(folder_of(target.path));
}

int write_stream(const BytePieces& bytes, const OutputTarget& target) {
  const Handle h(::CreateFileW(target.path.c_str(), GENERIC_WRITE, kShareAll,
                               nullptr, OPEN_EXISTING, 0, nullptr));
  if (!h.ok()) return last_errno();
  int err = 0;
  bytes([&](std::string_view piece) {
    err = write_handle(h.get(), piece.data(), piece.size());
    return err == 0;
  });
  return err;
}

int replace_target(const BytePieces& bytes, const OutputTarget& target,
                   PendingTemporary* pending) {
  return replace_file(bytes, utf8_name(target.path.c_str()), pending);
}

OutputLock::~OutputLock() {
  if (mutex_ == nullptr) return;
  const Handle mutex(static_cast<HANDLE>(mutex_));
  ::ReleaseMutex(mutex.get());
}

int lock_output(const std::string& path, OutputLock& lock) {
  OutputTarget target;
  if (int e = resolve_output(path, target)) return e;
  if (target.kind == OutputTarget::Kind::kStream) return 0;
  // A mutex named after the folder, as file names are compared: without
  // regard to case. A name may not hold '\', so the folder is hashed.
  std::uint64_t hash = 0xCBF29CE484222325ull;
  for (wchar_t c : folder_of(target.path))
    hash = (hash ^ static_cast<std::uint16_t>(std::towupper(c))) *
           0x100000001B3ull;
  std::wstring name = L"Local\\varniskii-output-";
  for (int shift = 60; shift >= 0; shift -= 4)
    name += L"0123456789abcdef"[(hash >> shift) & 15];
  Handle mutex(::CreateMutexW(nullptr, FALSE, name.c_str()));
  if (!mutex.ok()) return last_errno();
  // An owner that died without releasing it leaves it abandoned: taken.
  const DWORD waited = ::WaitForSingleObject(mutex.get(), INFINITE);
  if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) return last_errno();
  lock.mutex_ = mutex.release();
  return 0;
}

}  // namespace varniskii
