// Where a line reader has to look again: the next CR, LF, NUL or "|" in a
// buffer. Lines are short (a database line is about 47 bytes) and each
// holds several such bytes, so rather than one memchr per byte kind and
// line, the buffer is classified 64 bytes at a time into a bit mask and
// each call takes the next set bit. SSE2 (part of every x86-64) does the
// classifying; other targets get a plain loop chosen at compile time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace varniskii {

inline constexpr bool is_stop_byte(char c) {
  return c == '\r' || c == '\n' || c == '\0' || c == '|';
}

// Bit i set: p[i] is a stop byte, for the 64 bytes from p. Both forms
// are built where they can be, so tests hold the plain one to the other.
inline std::uint64_t stop_mask_plain(const char* p) {
  std::uint64_t mask = 0;
  for (std::size_t k = 0; k < 64; ++k)
    mask |= static_cast<std::uint64_t>(is_stop_byte(p[k])) << k;
  return mask;
}

#if defined(__SSE2__)
inline std::uint64_t stop_mask_sse2(const char* p) {
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i nul = _mm_setzero_si128();
  const __m128i bar = _mm_set1_epi8('|');
  std::uint64_t mask = 0;
  for (std::size_t k = 0; k < 64; k += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
    const __m128i hit =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)),
                     _mm_or_si128(_mm_cmpeq_epi8(v, nul), _mm_cmpeq_epi8(v, bar)));
    mask |= static_cast<std::uint64_t>(
                static_cast<std::uint16_t>(_mm_movemask_epi8(hit)))
            << k;
  }
  return mask;
}
#endif

class StopBytes {
 public:
  StopBytes(const char* data, std::size_t size) : data_(data), size_(size) {}
  std::size_t size() const { return size_; }

  // The position of the first stop byte at or after from, or size.
  std::size_t next(std::size_t from) {
    if (from < base_ || from - base_ >= kBlock) {
      if (from >= size_) return size_;
      load(from - from % kBlock);
    }
    std::uint64_t mask = mask_ & (~std::uint64_t{0} << (from - base_));
    while (mask == 0) {
      if (size_ - base_ <= kBlock) return size_;
      load(base_ + kBlock);
      mask = mask_;
    }
    return base_ + static_cast<std::size_t>(__builtin_ctzll(mask));
  }

 private:
  static constexpr std::size_t kBlock = 64;

  void load(std::size_t base) {
    base_ = base;
    const std::size_t left = size_ - base;
    if (left >= kBlock) {
      mask_ = classify(data_ + base);
      return;
    }
    // The last, short block: classified from a copy, so nothing is read
    // past the buffer, and the padding's bits dropped.
    char tail[kBlock];
    std::memset(tail, 'x', sizeof tail);
    std::memcpy(tail, data_ + base, left);
    mask_ = classify(tail) & ((std::uint64_t{1} << left) - 1);
  }

  static std::uint64_t classify(const char* p) {
#if defined(__SSE2__)
    return stop_mask_sse2(p);
#else
    return stop_mask_plain(p);
#endif
  }

  const char* data_;
  std::size_t size_;
  std::size_t base_ = static_cast<std::size_t>(-1);  // no block yet
  std::uint64_t mask_ = 0;
};

}  // namespace varniskii
