// A small deterministic generator for the benchmark inputs (xorshift64*):
// the same start number always gives the same tree and database.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace bench {

class Random {
 public:
  // salt keeps the tree's and the database's streams apart.
  Random(std::uint64_t start, std::uint64_t salt)
      : state_(start * 0x9E3779B97F4A7C15ull + salt) {}
  std::uint64_t next() {
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return state_ * 0x2545F4914F6CDD1Dull;
  }
  // Uniform in [lo, hi].
  std::uint32_t range(std::uint32_t lo, std::uint32_t hi) {
    return lo + static_cast<std::uint32_t>(next() % (std::uint64_t{hi} - lo + 1));
  }
  // Uniform in [0, 1).
  double unit() { return (next() >> 11) * 0x1.0p-53; }
  bool chance(double p) { return unit() < p; }
  template <class T, std::size_t N>
  const T& pick(const T (&items)[N]) {
    return items[next() % N];
  }
  void fill(std::uint8_t* p, std::size_t n) {
    while (n >= 8) {
      std::uint64_t v = next();
      std::memcpy(p, &v, 8);
      p += 8;
      n -= 8;
    }
    std::uint64_t v = next();
    std::memcpy(p, &v, n);
  }

 private:
  std::uint64_t state_;
};

}  // namespace bench
