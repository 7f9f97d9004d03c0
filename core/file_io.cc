/*
 * Wraps POSIX calls so that interrupted or partial transfers are finished inside the call, and a
 * failed transfer leaves its cause in errno.
 */
#include "core/file_io.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varniskii {

long read_at(int fd, void* buffer, std::size_t count, std::uint64_t offset) {
  auto* out = static_cast<char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    ssize_t n = ::pread(fd, out + done, count - done,
                        static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    // End of file gives a short count, not an error: asked for 100 bytes with 60 left, the loop
    // reads 60, then 0, and returns 60.
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<long>(done);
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

// O_NONBLOCK keeps the open from waiting on a FIFO that has no writer.
int open_for_reading(int dirfd, const char* name) {
  return ::openat(dirfd, name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

Fd::~Fd() {
  if (fd_ >= 0) ::close(fd_);
}

bool is_directory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace varniskii
