#include "core/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <utility>

#include "core/posix_support.h"

namespace varniskii {

namespace {
// strerror_r is GNU's (the text) or POSIX's (0 or an errno) by feature
// macros: both forms are taken.
[[maybe_unused]] const char* strerror_r_text(const char* text, const char*) {
  return text;
}
[[maybe_unused]] const char* strerror_r_text(int result, const char* buffer) {
  return result == 0 ? buffer : "Unknown error";
}
}  // namespace

std::string error_text(int error) {
  char buffer[256] = "";
  return strerror_r_text(::strerror_r(error, buffer, sizeof buffer), buffer);
}

std::int64_t read_at(int fd, void* buffer, std::size_t count, std::uint64_t offset) {
  auto* out = static_cast<char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    ssize_t n = ::pread(fd, out + done, count - done,
                        static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<std::int64_t>(done);
}

std::int64_t read_some(int fd, void* buffer, std::size_t count) {
  for (;;) {
    const ssize_t n = ::read(fd, buffer, count);
    if (n >= 0 || errno != EINTR) return static_cast<std::int64_t>(n);
  }
}

bool write_all(int fd, const char* data, std::size_t count) {
  while (count > 0) {
    ssize_t n = ::write(fd, data, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    count -= static_cast<std::size_t>(n);
  }
  return true;
}

namespace {
// Opens name without blocking on FIFOs or taking a terminal, and stats it.
int open_and_stat(int dirfd, const char* name, Fd& fd, struct stat& st) {
  Fd opened(::openat(dirfd, name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!opened.ok() || ::fstat(opened.get(), &st) != 0) return errno;
  fd = std::move(opened);
  return 0;
}
}  // namespace

int open_regular(int dirfd, const char* name, Fd& fd, std::int64_t& size,
                 struct stat* st_out) {
  Fd opened;
  struct stat st;
  if (const int err = open_and_stat(dirfd, name, opened, st)) return err;
  if (!S_ISREG(st.st_mode)) return 0;
  size = st.st_size;
  fd = std::move(opened);
  if (st_out) *st_out = st;
  return 0;
}

int open_regular_path(const std::string& path, Fd& fd, std::int64_t& size) {
  // Looked at first, so a device or FIFO named here is never opened.
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return errno;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  if (!S_ISREG(st.st_mode)) return 0;
  return open_regular(AT_FDCWD, path.c_str(), fd, size);
}

namespace {
// Opens a FIFO for reading, waiting for its writer as a writer's open
// waits for its reader: opened without waiting, a FIFO whose writer comes
// later reads as empty at once.
int open_fifo(const std::string& path, Fd& fd, struct stat& st) {
  for (;;) {
    Fd opened(::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC));
    if (opened.ok()) {
      if (::fstat(opened.get(), &st) != 0) return errno;
      fd = std::move(opened);
      return 0;
    }
    if (errno != EINTR) return errno;
  }
}
}  // namespace

int open_input(const std::string& path, Fd& fd) {
  Fd opened;
  struct stat st;
  const bool fifo = ::stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
  if (const int err = fifo ? open_fifo(path, opened, st)
                           : open_and_stat(AT_FDCWD, path.c_str(), opened, st))
    return err;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  // Anything else is opened without blocking, so that a device cannot
  // hang the open; reading a pipe must wait for its data, though.
  if (!S_ISREG(st.st_mode)) {
    const int flags = ::fcntl(opened.get(), F_GETFL);
    if (flags < 0 || ::fcntl(opened.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
      return errno;
  }
  fd = std::move(opened);
  return 0;
}

int read_link(const std::string& path, std::string& text) {
  std::string buffer(256, '\0');
  for (;;) {
    const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
    if (n < 0) return errno;
    if (static_cast<std::size_t>(n) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(n));
      text = std::move(buffer);
      return 0;
    }
    buffer.resize(buffer.size() * 2);
  }
}

bool is_directory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::int64_t regular_file_size(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return st.st_size;
}

Fd::~Fd() {
  if (fd_ >= 0) ::close(fd_);
}

Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

namespace {

// A name beside path that no other writer uses at the same time.
std::string temporary_name(const std::string& path) {
  static std::atomic<unsigned> counter{0};
  const auto slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  return dir + "." + base + ".tmp" + std::to_string(::getpid()) + "-" +
         std::to_string(counter++);
}

// Arms pending with tmp before tmp is created, so that no moment exists
// in which the file is there and a signal handler does not know it.
void arm(PendingTemporary* pending, const std::string& tmp) {
  if (pending == nullptr) return;
  pending->armed.store(false);
  if (tmp.size() >= sizeof pending->path) return;
  std::memcpy(pending->path, tmp.c_str(), tmp.size() + 1);
  pending->armed.store(true);
}

void disarm(PendingTemporary* pending) {
  if (pending != nullptr) pending->armed.store(false);
}

// Gives the new file the owner, group and mode of the one it replaces, as
// far as this process may: root may give any owner, an owner may pass its
// file's group on (if a member); chown first, as it clears set-id bits.
void keep_owner_and_mode(int fd, const std::string& path) {
  struct stat old;
  if (::stat(path.c_str(), &old) != 0 || !S_ISREG(old.st_mode)) return;
  const uid_t me = ::geteuid();
  if (me == 0 || me == old.st_uid)
    (void)::fchown(fd, me == 0 ? old.st_uid : static_cast<uid_t>(-1),
                   old.st_gid);
  ::fchmod(fd, old.st_mode & 07777);
}

// Makes a rename in path's folder durable: until the folder is synced a
// crash may bring back the old file, or none. Best effort: the new file
// is in place once renamed, so a folder that cannot be opened or synced
// does not make the save a failure.
void sync_folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "."
                             : slash == 0              ? "/"
                                                       : path.substr(0, slash);
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

int replace_file(const BytePieces& bytes, const std::string& path,
                 PendingTemporary* pending) {
  std::string tmp;
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    tmp = temporary_name(path);
    arm(pending, tmp);
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) {
      const int err = errno;
      disarm(pending);
      return err;
    }
  }
  if (fd < 0) {
    disarm(pending);
    return EEXIST;
  }
  keep_owner_and_mode(fd, path);
  int err = 0;
  if (!write_pieces(fd, bytes) || ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && ::rename(tmp.c_str(), path.c_str()) != 0) err = errno;
  if (err != 0) ::unlink(tmp.c_str());
  disarm(pending);
  if (err == 0) sync_folder_of(path);
  return err;
}

}  // namespace varniskii
