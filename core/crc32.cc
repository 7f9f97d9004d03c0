#include "core/crc32.h"

#include "core/le.h"

namespace varniskii {

std::uint32_t crc_add_bytewise(std::uint32_t value, const std::uint8_t* buffer,
                               std::size_t count) {
  const auto& t = crc_tables[0];
  for (std::size_t i = 0; i < count; ++i)
    value = t[(value ^ buffer[i]) & 0xFF] ^ (value >> 8);
  return value;
}

std::uint32_t crc_add(std::uint32_t value, const std::uint8_t* buffer,
                      std::size_t count) {
  const auto& t = crc_tables;
  while (count >= 8) {
    std::uint32_t lo = le32(buffer) ^ value;
    std::uint32_t hi = le32(buffer + 4);
    value = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^
            t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
            t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^
            t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
    buffer += 8;
    count -= 8;
  }
  return crc_add_bytewise(value, buffer, count);
}

}  // namespace varniskii
