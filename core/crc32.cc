/*
 * Several ways to advance one running CRC, interchangeable because they give the same value for
 * the same bytes. Where the processor allows, crc_add sends the whole 16-byte blocks of a long
 * input through crc_add_clmul and the rest to crc_add_sliced, which leaves its last 0 to 7 bytes
 * to crc_add_bytewise. Other builds use the tables alone.
 */
#include "core/crc32.h"

#include "core/le.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define VARNISKII_CRC_CLMUL 1
#endif

namespace varniskii {

std::uint32_t crc_add_bytewise(std::uint32_t value, const std::uint8_t* buffer,
                               std::size_t count) {
  const auto& t = crc_tables[0];
  for (std::size_t i = 0; i < count; ++i)
    value = t[(value ^ buffer[i]) & 0xFF] ^ (value >> 8);
  return value;
}

std::uint32_t crc_add_sliced(std::uint32_t value, const std::uint8_t* buffer,
                             std::size_t count) {
  const auto& t = crc_tables;
  while (count >= 8) {
    // The state is 32 bits wide, so it mixes into the first four bytes only. Byte 0 has seven
    // bytes after it and takes t[7]; byte 7 has none and takes t[0].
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

#ifdef VARNISKII_CRC_CLMUL

namespace {

// Folding constants, bit-reflected: x^n mod P for the fold distances
// n = 512+32 and 512-32 (four lanes), 128+32 and 128-32 (one lane) and 64,
// then P itself and floor(x^64 / P) for the final Barrett reduction.
alignas(16) constexpr std::uint64_t kFold4[] = {0x0154442bd4, 0x01c6e41596};
alignas(16) constexpr std::uint64_t kFold1[] = {0x01751997d0, 0x00ccaa009e};
alignas(16) constexpr std::uint64_t kFold64[] = {0x0163cd6124, 0};
alignas(16) constexpr std::uint64_t kBarrett[] = {0x01db710641, 0x01f7011641};

// One 128-bit lane folded forward by the distance k encodes, then the
// next 16 bytes added in.
__attribute__((target("pclmul,sse4.1"))) inline __m128i fold(__m128i lane,
                                                              __m128i k,
                                                              __m128i next) {
  // In reflected order the low half comes earlier in the data, so it takes the constant with the
  // larger power.
  const __m128i lo = _mm_clmulepi64_si128(lane, k, 0x00);
  const __m128i hi = _mm_clmulepi64_si128(lane, k, 0x11);
  return _mm_xor_si128(_mm_xor_si128(hi, lo), next);
}

__m128i load(const std::uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// REQUIRES: count >= 64 and a multiple of 16.
__attribute__((target("pclmul,sse4.1"))) std::uint32_t crc_add_clmul(
    std::uint32_t value, const std::uint8_t* buffer, std::size_t count) {
  // Adding the running value to the first four bytes carries the earlier data's state into the
  // folding.
  __m128i x1 = _mm_xor_si128(load(buffer), _mm_cvtsi32_si128(static_cast<int>(value)));
  __m128i x2 = load(buffer + 16);
  __m128i x3 = load(buffer + 32);
  __m128i x4 = load(buffer + 48);
  buffer += 64;
  count -= 64;

  // Four lanes in flight hide the multiplier's latency.
  const __m128i k4 = _mm_load_si128(reinterpret_cast<const __m128i*>(kFold4));
  // With 112 bytes in all, 48 remain here: this loop is skipped and the single-lane loop below
  // runs three times.
  for (; count >= 64; buffer += 64, count -= 64) {
    x1 = fold(x1, k4, load(buffer));
    x2 = fold(x2, k4, load(buffer + 16));
    x3 = fold(x3, k4, load(buffer + 32));
    x4 = fold(x4, k4, load(buffer + 48));
  }

  const __m128i k1 = _mm_load_si128(reinterpret_cast<const __m128i*>(kFold1));
  // The lanes merge in data order, each fold moving x1 16 bytes on to line up with the next.
  x1 = fold(x1, k1, x2);
  x1 = fold(x1, k1, x3);
  x1 = fold(x1, k1, x4);
  for (; count >= 16; buffer += 16, count -= 16) x1 = fold(x1, k1, load(buffer));

  // 128 bits to 64, then Barrett reduction to 32.
  const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);
  // The low half times the second constant of kFold1 lands on the high half, leaving 96 bits; the
  // next step folds the lowest 32 of those to leave 64.
  __m128i x = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, k1, 0x10));
  const __m128i k64 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kFold64));
  x = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x, low32), k64, 0x00),
                    _mm_srli_si128(x, 4));
  const __m128i p = _mm_load_si128(reinterpret_cast<const __m128i*>(kBarrett));
  // The first product estimates the quotient, the second multiplies it by P. The xor then cancels
  // the low 32 bits and leaves the remainder in the second 32-bit word.
  __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x, low32), p, 0x10);
  t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), p, 0x00);
  return static_cast<std::uint32_t>(_mm_extract_epi32(_mm_xor_si128(x, t), 1));
}

const bool kHaveClmul =
    __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");

}  // namespace

bool crc_clmul_available() { return kHaveClmul; }

std::uint32_t crc_add(std::uint32_t value, const std::uint8_t* buffer,
                      std::size_t count) {
  // The minimum is a precondition, not just tuning: crc_add_clmul loads 64 bytes before it looks
  // at count.
  if (kHaveClmul && count >= kCrcClmulMinimum) {
    // Rounds down to a multiple of 16: of 200 bytes, 192 are folded and 8 go to the tables.
    const std::size_t folded = count & ~std::size_t{15};
    value = crc_add_clmul(value, buffer, folded);
    buffer += folded;
    count -= folded;
  }
  return crc_add_sliced(value, buffer, count);
}

#else

bool crc_clmul_available() { return false; }

std::uint32_t crc_add(std::uint32_t value, const std::uint8_t* buffer,
                      std::size_t count) {
  return crc_add_sliced(value, buffer, count);
}

#endif

}  // namespace varniskii
