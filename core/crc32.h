// CRC-32 of IEEE 802.3 (reflected polynomial 0xEDB88320), the checksum in
// every signature key. Tables are built at compile time; on x86-64 with
// PCLMULQDQ long inputs are folded with carry-less multiplication instead.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace varniskii {

// Eight 256-entry tables; crc_tables[0] is the classic byte table, the
// other seven serve slicing-by-8.
using CrcTables = std::array<std::array<std::uint32_t, 256>, 8>;

constexpr CrcTables make_crc_tables() {
  CrcTables t{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[0][i] = c;
  }
  for (std::size_t s = 1; s < 8; ++s)
    for (std::size_t i = 0; i < 256; ++i)
      t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF];
  return t;
}

inline constexpr CrcTables crc_tables = make_crc_tables();

// Folds the first count bytes of buffer into the running value, byte by
// byte: value = table[(value ^ b) & 0xFF] ^ (value >> 8). No pre- or
// post-inversion: callers start from 0xFFFFFFFF and invert at the end.
// Uses carry-less multiplication where the processor has it, for inputs
// of at least kCrcClmulMinimum bytes, and the sliced tables otherwise.
std::uint32_t crc_add(std::uint32_t value, const std::uint8_t* buffer,
                      std::size_t count);

inline constexpr std::size_t kCrcClmulMinimum = 64;

// Whether crc_add can take the carry-less-multiply path on this processor.
bool crc_clmul_available();

// The table path alone: slicing by 8, then byte by byte.
std::uint32_t crc_add_sliced(std::uint32_t value, const std::uint8_t* buffer,
                             std::size_t count);

// The same result one byte at a time; the reference the fast paths are
// tested against.
std::uint32_t crc_add_bytewise(std::uint32_t value, const std::uint8_t* buffer,
                               std::size_t count);

}  // namespace varniskii
