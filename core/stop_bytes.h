// Where a line reader has to look: the next line end (CR or LF) and,
// before it, the first NUL and the first "|". Database lines are short
// (about 47 bytes) and each holds several such bytes, so rather than a
// memchr per byte kind and line, the buffer is classified 64 bytes at a
// time into one bit mask per kind and a line's stops are read off the
// masks with few branches. SSE2 (part of every x86-64) does the
// classifying; other targets get a plain loop chosen at compile time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace varniskii {

// Bit i of each mask stands for byte i of a 64-byte block.
struct StopMasks {
  std::uint64_t ends = 0;  // CR or LF
  std::uint64_t nuls = 0;
  std::uint64_t bars = 0;
  bool operator==(const StopMasks&) const = default;
};

// Both forms are built where they can be, so tests hold the plain one to
// the vector one.
inline StopMasks stop_masks_plain(const char* p) {
  StopMasks m;
  for (unsigned k = 0; k < 64; ++k) {
    const std::uint64_t bit = std::uint64_t{1} << k;
    if (p[k] == '\r' || p[k] == '\n') m.ends |= bit;
    if (p[k] == '\0') m.nuls |= bit;
    if (p[k] == '|') m.bars |= bit;
  }
  return m;
}

#if defined(__SSE2__)
inline StopMasks stop_masks_sse2(const char* p) {
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i nul = _mm_setzero_si128();
  const __m128i bar = _mm_set1_epi8('|');
  StopMasks m;
  for (unsigned k = 0; k < 64; k += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
    const auto bits = [k](__m128i hit) {
      return static_cast<std::uint64_t>(
                 static_cast<std::uint16_t>(_mm_movemask_epi8(hit)))
             << k;
    };
    m.ends |= bits(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)));
    m.nuls |= bits(_mm_cmpeq_epi8(v, nul));
    m.bars |= bits(_mm_cmpeq_epi8(v, bar));
  }
  return m;
}
#endif

// The stops of one line: positions in the buffer, each the buffer's size
// where there is none.
struct LineStops {
  std::size_t end;  // the CR or LF that ends the line
  std::size_t nul;  // the first NUL before end
  std::size_t bar;  // the first "|" before end
};

class StopBytes {
 public:
  StopBytes(const char* data, std::size_t size) : data_(data), size_(size) {}

  // The stops of the line that goes on from position from.
  LineStops line_from(std::size_t from) {
    LineStops found{size_, size_, size_};
    if (from >= size_) return found;
    if (from < base_ || from - base_ >= kBlock) load(from - from % kBlock);
    std::uint64_t from_here = ~std::uint64_t{0} << (from - base_);
    for (;;) {
      const std::uint64_t ends = masks_.ends & from_here;
      // The bits before the line end (all of them without one).
      const std::uint64_t line = ends ? (ends & -ends) - 1 : ~std::uint64_t{0};
      const std::uint64_t nuls = masks_.nuls & from_here & line;
      const std::uint64_t bars = masks_.bars & from_here & line;
      if (nuls && found.nul == size_) found.nul = base_ + __builtin_ctzll(nuls);
      if (bars && found.bar == size_) found.bar = base_ + __builtin_ctzll(bars);
      if (ends) {
        found.end = base_ + __builtin_ctzll(ends);
        return found;
      }
      if (size_ - base_ <= kBlock) return found;
      load(base_ + kBlock);
      from_here = ~std::uint64_t{0};
    }
  }

 private:
  static constexpr std::size_t kBlock = 64;

  void load(std::size_t base) {
    base_ = base;
    const std::size_t left = size_ - base;
    if (left >= kBlock) {
      masks_ = classify(data_ + base);
      return;
    }
    // The last, short block: classified from a copy, so nothing is read
    // past the buffer; the padding matches nothing.
    char tail[kBlock];
    std::memset(tail, 'x', sizeof tail);
    std::memcpy(tail, data_ + base, left);
    masks_ = classify(tail);
  }

  static StopMasks classify(const char* p) {
#if defined(__SSE2__)
    return stop_masks_sse2(p);
#else
    return stop_masks_plain(p);
#endif
  }

  const char* data_;
  std::size_t size_;
  std::size_t base_ = static_cast<std::size_t>(-1);  // no block yet
  StopMasks masks_;
};

}  // namespace varniskii
