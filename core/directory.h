// A directory open for the walk: its identity, its listing, and the files
// and subdirectories opened by name in it. On POSIX it is a descriptor and
// names are opened relative to it (openat), so a directory renamed while
// the walk is in it is still the one read. Windows has no relative open in
// its documented interface: there it holds the directory's full path for
// the wide-character functions, and its identity (volume and file index)
// tells a directory moved away from the one now under its name.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/file_io.h"

namespace varniskii {

enum class EntryKind {
  kDirectory,
  kRegular,
  kDirectoryLink,  // a link or junction to a directory: never followed
  kOther,          // FIFOs, sockets, devices, dangling links: never opened
  kUnknown,        // could not be examined: opening it says why
};

struct DirectoryEntry {
  std::string name;
  EntryKind kind;
  // The listing's inode number of a regular file (not of a link to one),
  // on POSIX; 0 where unknown. A hint only: the key cache is asked whether
  // it may know the file before any stat is made.
  std::uint64_t inode = 0;
};

// Which directory it is, whatever name reached it: device and inode, or
// volume and 128-bit file id. All zero where the file system gives none
// (some network file systems): such a directory is never taken for
// another, so no folder is skipped for seeming to be its own ancestor.
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  std::uint64_t index_high = 0;
  bool known() const { return (volume | index | index_high) != 0; }
  bool operator==(const FileIdentity&) const = default;
};

struct FileStamps;

class Directory {
 public:
  // Opens the chosen folder at path; a link to a directory is followed.
  // Returns 0, or the errno of the failure.
  static int open_root(const std::string& path, std::unique_ptr<Directory>& out);
  // Opens the subdirectory name. A link there is refused (ELOOP), as is
  // anything that is not a directory (ENOTDIR).
  int open_child(const std::string& name, std::unique_ptr<Directory>& out) const;

  ~Directory();
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;

  const FileIdentity& identity() const { return identity_; }
  // Appends the entries in the order the file system lists them, "." and
  // ".." left out, each time it is called (one thread at a time). Returns
  // 0, or the errno of a failed listing; the entries read before a failure
  // are kept.
  int list(std::vector<DirectoryEntry>& entries) const;
  // Opens name for reading. Returns 0 with fd open and its size in size
  // for a regular file, 0 with fd closed for anything else, or the errno
  // of the failure. With stamps, a regular file's stamps are those of the
  // open file itself (POSIX; left untouched on Windows).
  int open_file(const char* name, Fd& fd, std::int64_t& size,
                FileStamps* stamps = nullptr) const;
  // The size of the regular file name, looked up without opening it (a
  // file that cannot be opened may still be statted); -1 when unknown.
  std::int64_t file_size(const char* name) const;
  // The identity and change stamps of the regular file name (a link
  // followed), looked up without opening it for reading. Returns 0, or
  // nonzero when it is no regular file or cannot be looked up. Any thread.
  int stamps(const char* name, FileStamps& out) const;
#ifndef _WIN32
  // The stamps of a file of this directory from what a stat of it gave.
  void stamps_from(std::uint64_t device, std::uint64_t inode,
                   std::int64_t size, std::int64_t mtime, std::int64_t ctime,
                   FileStamps& out) const;
#endif
  // The descriptor for io_uring's relative opens; -1 where there is none.
  int fd() const;

 private:
  Directory() = default;
#ifdef _WIN32
  std::wstring path_;  // in the "\\?\" form, ending in '\'
#else
  Fd fd_;
  mutable bool listed_ = false;  // the position is past the first entry
#endif
  FileIdentity identity_;
  // Whether this directory's file system keeps trusted times: -1 until
  // the first file asks.
  mutable std::atomic<int> times_trusted_{-1};
};

}  // namespace varniskii
