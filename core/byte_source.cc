#include "core/byte_source.h"

#include <cstring>

namespace varniskii {

void read_zero_filled(ByteSource& source, std::uint8_t* buffer,
                      std::size_t count, std::uint64_t offset) {
  const long n = source.read_at(buffer, count, offset);
  const std::size_t got = n > 0 ? static_cast<std::size_t>(n) : 0;
  std::memset(buffer + got, 0, count - got);
}

}  // namespace varniskii
