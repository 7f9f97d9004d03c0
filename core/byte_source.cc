/*
 * Turns a short read into a full buffer by clearing its tail, and a failed one into an errno value
 * that is never 0.
 */
#include "core/byte_source.h"

#include <cerrno>
#include <cstring>

namespace varniskii {

int read_zero_filled(ByteSource& source, std::uint8_t* buffer,
                     std::size_t count, std::uint64_t offset) {
  const std::int64_t n = source.read_at(buffer, count, offset);
  if (n < 0) return errno != 0 ? errno : EIO;
  const std::size_t got = static_cast<std::size_t>(n);
  std::memset(buffer + got, 0, count - got);
  return 0;
}

}  // namespace varniskii
