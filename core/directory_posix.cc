#include "core/directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <utility>

#include "core/file_stamps.h"
#include "core/posix_support.h"

namespace varniskii {

namespace {

EntryKind kind_of_mode(mode_t mode) {
  if (S_ISDIR(mode)) return EntryKind::kDirectory;
  if (S_ISREG(mode)) return EntryKind::kRegular;
  return EntryKind::kOther;
}

// What an entry is. A link to a file counts as the file; a link to a
// directory is only named as one.
EntryKind kind_of(int dirfd, const char* name, unsigned char type) {
  struct stat st;
  switch (type) {
    case DT_DIR: return EntryKind::kDirectory;
    case DT_REG: return EntryKind::kRegular;
    case DT_UNKNOWN:
      if (::fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? EntryKind::kOther : EntryKind::kUnknown;
      if (!S_ISLNK(st.st_mode)) return kind_of_mode(st.st_mode);
      [[fallthrough]];
    case DT_LNK:
      // A dangling link or a loop of links is no file.
      if (::fstatat(dirfd, name, &st, 0) != 0) return EntryKind::kOther;
      return S_ISDIR(st.st_mode) ? EntryKind::kDirectoryLink
                                 : kind_of_mode(st.st_mode);
    default: return EntryKind::kOther;
  }
}

// Local file systems with nanosecond (or at worst one-second) times and a
// change time the kernel keeps. Anything else (FAT and exFAT without a
// change time, NFS and SMB on the server's clock, FUSE doing as it likes)
// is read every time.
bool trusted_file_system(long type) {
  switch (static_cast<unsigned long>(type) & 0xFFFFFFFFul) {
    case 0xEF53:      // ext2, ext3, ext4
    case 0x58465342:  // xfs
    case 0x9123683E:  // btrfs
    case 0x01021994:  // tmpfs
    case 0xF2F52010:  // f2fs
    case 0x2FC12FC1:  // zfs
    case 0x794C7630:  // overlayfs
    case 0xCA451A4E:  // bcachefs
    case 0x3153464A:  // jfs
      return true;
    default:
      return false;
  }
}

std::int64_t nanoseconds(const struct timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000LL + t.tv_nsec;
}

}  // namespace

std::int64_t stamp_clock() {
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  return nanoseconds(now);
}

namespace {

int open_directory(int parent, const char* name, int flags, Fd& fd,
                   FileIdentity& identity) {
  Fd opened(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | flags));
  struct stat st;
  if (!opened.ok() || ::fstat(opened.get(), &st) != 0) return errno;
  identity = {static_cast<std::uint64_t>(st.st_dev),
              static_cast<std::uint64_t>(st.st_ino)};
  fd = std::move(opened);
  return 0;
}

}  // namespace

int Directory::open_root(const std::string& path,
                         std::unique_ptr<Directory>& out) {
  std::unique_ptr<Directory> dir(new Directory);
  if (const int err = open_directory(AT_FDCWD, path.c_str(), 0, dir->fd_,
                                     dir->identity_))
    return err;
  out = std::move(dir);
  return 0;
}

int Directory::open_child(const std::string& name,
                          std::unique_ptr<Directory>& out) const {
  std::unique_ptr<Directory> dir(new Directory);
  // A directory swapped for a link after it was listed is not followed.
  if (const int err = open_directory(fd_.get(), name.c_str(), O_NOFOLLOW,
                                     dir->fd_, dir->identity_))
    return err;
  // On the same device it is the same file system: no need to ask again.
  if (dir->identity_.volume == identity_.volume)
    dir->times_trusted_.store(times_trusted_.load(std::memory_order_relaxed),
                              std::memory_order_relaxed);
  out = std::move(dir);
  return 0;
}

Directory::~Directory() = default;

int Directory::list(std::vector<DirectoryEntry>& entries) const {
  // getdents64 on the directory's own descriptor: opendir would cost a
  // dup, two fcntl, a seek and a close, and a 32 KiB buffer, per folder.
  // A listing before left the position at the end.
  if (listed_ && ::lseek(fd_.get(), 0, SEEK_SET) != 0) return errno;
  listed_ = true;
  alignas(struct dirent64) char buffer[16384];
  for (;;) {
    const ssize_t got = ::getdents64(fd_.get(), buffer, sizeof buffer);
    if (got < 0) return errno;
    if (got == 0) return 0;
    for (ssize_t at = 0; at < got;) {
      const auto* d = reinterpret_cast<const struct dirent64*>(buffer + at);
      at += d->d_reclen;
      const std::string_view name = d->d_name;
      if (name == "." || name == "..") continue;
      entries.push_back(
          {std::string(name), kind_of(fd_.get(), d->d_name, d->d_type),
           d->d_type == DT_REG ? static_cast<std::uint64_t>(d->d_ino) : 0});
    }
  }
}

int Directory::open_file(const char* name, Fd& fd, std::int64_t& size,
                         FileStamps* stamps) const {
  struct stat st;
  if (const int err = open_regular(fd_.get(), name, fd, size, &st)) return err;
  if (stamps && fd.ok())
    stamps_from(st.st_dev, st.st_ino, st.st_size, nanoseconds(st.st_mtim),
                nanoseconds(st.st_ctim), *stamps);
  return 0;
}

std::int64_t Directory::file_size(const char* name) const {
  struct stat st;
  if (::fstatat(fd_.get(), name, &st, 0) != 0 || !S_ISREG(st.st_mode))
    return -1;
  return st.st_size;
}

int Directory::stamps(const char* name, FileStamps& out) const {
  struct stat st;
  if (::fstatat(fd_.get(), name, &st, 0) != 0) return errno;
  if (!S_ISREG(st.st_mode)) return EINVAL;
  stamps_from(st.st_dev, st.st_ino, st.st_size, nanoseconds(st.st_mtim),
              nanoseconds(st.st_ctim), out);
  return 0;
}

void Directory::stamps_from(std::uint64_t device, std::uint64_t inode,
                            std::int64_t size, std::int64_t mtime,
                            std::int64_t ctime, FileStamps& out) const {
  int trusted = times_trusted_.load(std::memory_order_relaxed);
  if (trusted < 0) {
    struct statfs fs;
    trusted = ::fstatfs(fd_.get(), &fs) == 0 && trusted_file_system(fs.f_type);
    times_trusted_.store(trusted, std::memory_order_relaxed);
  }
  out.identity = {device, inode, 0};
  out.size = size;
  out.mtime = mtime;
  out.ctime = ctime;
  // A link may lead to another file system, whose times are not known.
  out.trusted = trusted == 1 && device == identity_.volume;
}

int Directory::fd() const { return fd_.get(); }

}  // namespace varniskii
