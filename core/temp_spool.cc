/*
 * Spools bytes to an unnamed file made on the first append. size_ is both the byte count and the
 * next write position, so appending never depends on the descriptor's own offset.
 */
#include "core/temp_spool.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "core/file_io.h"

namespace varniskii {

int open_anonymous_file() {
  const char* env = std::getenv("TMPDIR");
  const std::string dir = env && *env ? env : "/tmp";
  int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  // File systems without O_TMPFILE: a private name, unlinked at once.
  std::string name = dir + "/varniskii-XXXXXX";
  // Fills in the X's within name itself, so the unlink below removes the file just made.
  fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return -1;
  ::unlink(name.c_str());
  return fd;
}

TempSpool::~TempSpool() {
  if (fd_ >= 0) ::close(fd_);
}

bool TempSpool::append(const void* data, std::size_t count) {
  if (fd_ < 0) {
    fd_ = open_anonymous_file();
    if (fd_ < 0) return false;
  }
  const char* p = static_cast<const char*>(data);
  while (count > 0) {
    // A write can be short: if 60 of 100 bytes are taken, the next round writes 40 at the advanced
    // size_.
    const ssize_t n = ::pwrite(fd_, p, count, static_cast<off_t>(size_));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    count -= static_cast<std::size_t>(n);
    size_ += static_cast<std::uint64_t>(n);
  }
  return true;
}

std::int64_t TempSpool::read_at(void* buffer, std::size_t count, std::uint64_t offset) {
  // Before the first append this reads as empty.
  if (fd_ < 0) return 0;
  return varniskii::read_at(fd_, buffer, count, offset);
}

}  // namespace varniskii
