#include "core/output_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/output_target.h"
#include "core/posix_support.h"

namespace varniskii {

namespace {

// Link hops followed before giving up, as the kernel does.
constexpr int kMaxLinkHops = 40;

std::string folder_of(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The file a chain of symbolic links at path ends in (path itself when it
// is none), which may not exist yet. Only the last name is followed: a
// rename through linked folders lands in the real folder anyway.
int follow_links(const std::string& path, std::string& real) {
  real = path;
  for (int hops = 0;; ++hops) {
    struct stat st;
    if (::lstat(real.c_str(), &st) != 0) return errno == ENOENT ? 0 : errno;
    if (!S_ISLNK(st.st_mode)) return 0;
    if (hops == kMaxLinkHops) return ELOOP;
    std::string next;
    if (int e = read_link(real, next)) return e;
    if (next.empty()) return ENOENT;
    if (next[0] != '/' && real.find('/') != std::string::npos)
      next = folder_of(real) + "/" + next;
    real = std::move(next);
  }
}

}  // namespace

int resolve_output(const std::string& path, OutputTarget& target) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return EISDIR;
    if (!S_ISREG(st.st_mode)) {
      // Opened as it stands: the kernel follows /dev/stdout and the like,
      // whose link text ("pipe:[...]") names no file.
      target = {OutputTarget::Kind::kStream, path};
      return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0 ? 0
                                                                         : errno;
    }
  } else if (errno != ENOENT) {
    return errno;
  }
  target.kind = OutputTarget::Kind::kFile;
  if (int e = follow_links(path, target.path)) return e;
  const std::string folder = folder_of(target.path);
  if (::stat(folder.c_str(), &st) != 0) return errno;
  if (!S_ISDIR(st.st_mode)) return ENOTDIR;
  if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
    return errno;
  return 0;
}

int write_stream(const BytePieces& bytes, const OutputTarget& target) {
  Fd fd(::open(target.path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
  if (!fd.ok()) return errno;
  if (!write_pieces(fd.get(), bytes)) return errno;
  return ::close(fd.release()) == 0 ? 0 : errno;
}

int replace_target(const BytePieces& bytes, const OutputTarget& target,
                   PendingTemporary* pending) {
  return replace_file(bytes, target.path, pending);
}

OutputLock::~OutputLock() = default;

int lock_output(const std::string& path, OutputLock& lock) {
  OutputTarget target;
  if (int e = resolve_output(path, target)) return e;
  if (target.kind == OutputTarget::Kind::kStream) return 0;
  // The folder, not the file: the file is replaced by a rename (a lock on
  // the old one would guard nothing) and may not exist yet.
  Fd folder(::open(folder_of(target.path).c_str(),
                   O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.ok()) return errno;
  while (::flock(folder.get(), LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    // A file system that cannot lock a folder (NFS takes flock for a
    // write lock, which a folder opened to read cannot hold): the merge
    // runs unlocked, as it must for its user to merge there at all.
    if (errno == EBADF || errno == ENOLCK || errno == EOPNOTSUPP ||
        errno == EINVAL)
      return 0;
    return errno;
  }
  lock.folder_ = std::move(folder);
  return 0;
}

}  // namespace varniskii
