#include "core/directory.h"

#include <windows.h>

#include <cerrno>
#include <cstring>

#include "core/file_stamps.h"
#include "core/win32_support.h"

namespace varniskii {

namespace {

// Symbolic links and junctions name another place ("name surrogates");
// other reparse points (cloud placeholders, deduplicated files) are the
// directory or file itself. A reparse point without a tag (Wine gives its
// POSIX symbolic links none) is taken for a link.
bool is_link(DWORD attributes, DWORD tag) {
  return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
         (tag == 0 || IsReparseTagNameSurrogate(tag));
}

EntryKind kind_of(const WIN32_FIND_DATAW& data) {
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return is_link(data.dwFileAttributes, data.dwReserved0)
               ? EntryKind::kDirectoryLink
               : EntryKind::kDirectory;
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) != 0)
    return EntryKind::kOther;
  // A link to a file counts as the file, as on POSIX.
  return EntryKind::kRegular;
}

// The 128-bit id where the system has it: on ReFS (Dev Drives among
// them) the 64-bit file index need not be unique. A file system that gives
// no id leaves the identity unknown (all zero).
FileIdentity file_identity(HANDLE h, const BY_HANDLE_FILE_INFORMATION& info) {
  FILE_ID_INFO id{};
  if (::GetFileInformationByHandleEx(h, FileIdInfo, &id, sizeof id)) {
    FileIdentity identity;
    identity.volume = id.VolumeSerialNumber;
    std::memcpy(&identity.index, id.FileId.Identifier, 8);
    std::memcpy(&identity.index_high, id.FileId.Identifier + 8, 8);
    if (identity.index != 0 || identity.index_high != 0) return identity;
  }
  const std::uint64_t index =
      (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  if (index == 0) return {};
  return {info.dwVolumeSerialNumber, index, 0};
}

// Opens the directory at path for its identity. follow: a link or junction
// at path is followed; else it is refused (ELOOP).
int open_directory(const std::wstring& path, bool follow,
                   FileIdentity& identity) {
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS |
                      (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  const RealFileSystem real;
  const Handle h(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll,
                               nullptr, OPEN_EXISTING, flags, nullptr));
  if (!h.ok()) return last_errno();
  BY_HANDLE_FILE_INFORMATION info;
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!::GetFileInformationByHandle(h.get(), &info)) return last_errno();
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return ENOTDIR;
  // Without its tag, a reparse point is taken for a link.
  if (!follow && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
      (!::GetFileInformationByHandleEx(h.get(), FileAttributeTagInfo, &tag,
                                       sizeof tag) ||
       is_link(FILE_ATTRIBUTE_REPARSE_POINT, tag.ReparseTag)))
    return ELOOP;
  identity = file_identity(h.get(), info);
  return 0;
}

// A name holding a separator (Wine lists POSIX names that do) opens some
// other path or none: refused, so the entry is counted as unreadable, not
// taken for a file deleted meanwhile.
bool has_separator(const std::string& name) {
  return name.find_first_of("\\/") != std::string::npos;
}

std::wstring with_separator(std::wstring path) {
  if (path.empty() || path.back() != L'\\') path += L'\\';
  return path;
}

}  // namespace

int Directory::open_root(const std::string& path,
                         std::unique_ptr<Directory>& out) {
  std::unique_ptr<Directory> dir(new Directory);
  const std::wstring native = with_separator(native_path(path));
  if (const int err = open_directory(native, true, dir->identity_)) return err;
  dir->path_ = native;
  out = std::move(dir);
  return 0;
}

int Directory::open_child(const std::string& name,
                          std::unique_ptr<Directory>& out) const {
  if (has_separator(name)) return EINVAL;
  std::unique_ptr<Directory> dir(new Directory);
  const std::wstring native =
      path_ + wide_name(name) + L'\\';
  // A directory swapped for a link after it was listed is not followed.
  if (const int err = open_directory(native, false, dir->identity_))
    return err;
  dir->path_ = native;
  out = std::move(dir);
  return 0;
}

Directory::~Directory() = default;

int Directory::list(std::vector<DirectoryEntry>& entries) const {
  const std::wstring mask = path_ + L'*';
  WIN32_FIND_DATAW data;
  const RealFileSystem real;
  // Basic information (no short names) and large fetches: fewer, bigger
  // reads of the directory.
  const HANDLE find =
      ::FindFirstFileExW(mask.c_str(), FindExInfoBasic, &data,
                         FindExSearchNameMatch, nullptr,
                         FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    return error == ERROR_FILE_NOT_FOUND ? 0 : errno_from_win32(error);
  }
  int err = 0;
  do {
    const std::wstring_view name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    entries.push_back({utf8_name(data.cFileName), kind_of(data)});
  } while (::FindNextFileW(find, &data));
  if (::GetLastError() != ERROR_NO_MORE_FILES) err = last_errno();
  ::FindClose(find);
  return err;
}

int Directory::open_file(const char* name, Fd& fd, std::int64_t& size,
                         FileStamps* /*stamps*/) const {
  // The stamps looked up before the read are checked after it instead.
  if (has_separator(name)) return EINVAL;
  const int err = open_regular_native(
      path_ + wide_name(name), fd, size);
  // As on POSIX, a directory here is skipped, not unreadable.
  return err == EISDIR ? 0 : err;
}

std::int64_t Directory::file_size(const char* name) const {
  const RealFileSystem real;
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (has_separator(name) ||
      !::GetFileAttributesExW((path_ + wide_name(name)).c_str(),
                              GetFileExInfoStandard, &data) ||
      (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return -1;
  return static_cast<std::int64_t>(
      (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow);
}

namespace {

// NTFS and ReFS keep a change time to 100 ns; FAT and exFAT keep none (and
// two-second write times), and network shares take the server's clock.
bool trusted_volume(HANDLE h) {
  wchar_t file_system[MAX_PATH + 1] = {};
  if (!::GetVolumeInformationByHandleW(h, nullptr, 0, nullptr, nullptr,
                                       nullptr, file_system, MAX_PATH + 1))
    return false;
  const std::wstring_view name = file_system;
  return name == L"NTFS" || name == L"ReFS";
}

}  // namespace

std::int64_t stamp_clock() {
  FILETIME now;
  ::GetSystemTimeAsFileTime(&now);
  return static_cast<std::int64_t>(
      (std::uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime);
}

// Opened for its attributes only: its bytes are not read, and a file held
// open without sharing is still looked up.
int Directory::stamps(const char* name, FileStamps& out) const {
  if (has_separator(name)) return EINVAL;
  const RealFileSystem real;
  const Handle h(::CreateFileW((path_ + wide_name(name)).c_str(),
                               FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                               nullptr));
  if (!h.ok()) return last_errno();
  BY_HANDLE_FILE_INFORMATION info;
  FILE_BASIC_INFO basic{};
  if (!::GetFileInformationByHandle(h.get(), &info) ||
      !::GetFileInformationByHandleEx(h.get(), FileBasicInfo, &basic,
                                      sizeof basic))
    return last_errno();
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return EISDIR;
  out.identity = file_identity(h.get(), info);
  // A link may lead to another volume, whose times are not known.
  const bool here =
      out.identity.known() && out.identity.volume == identity_.volume;
  int trusted = times_trusted_.load(std::memory_order_relaxed);
  if (trusted < 0 && here) {
    trusted = trusted_volume(h.get());
    times_trusted_.store(trusted, std::memory_order_relaxed);
  }
  out.size = static_cast<std::int64_t>(
      (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow);
  out.mtime = basic.LastWriteTime.QuadPart;
  out.ctime = basic.ChangeTime.QuadPart;
  out.trusted = here && trusted == 1;
  return 0;
}

int Directory::fd() const { return -1; }

}  // namespace varniskii
