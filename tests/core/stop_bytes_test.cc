#include "core/stop_bytes.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace varniskii {
namespace {

// Buffers of every length up to a few blocks, stop bytes dense and
// sparse: each next() is the first stop byte a plain search finds.
TEST(StopBytes, NextIsTheFirstStopByteFromAnyPosition) {
  std::mt19937 rng(7);
  const std::string bytes("\r\n\0|ax\xFF", 7);
  for (std::size_t size = 0; size < 200; ++size) {
    for (int round = 0; round < 4; ++round) {
      std::string buffer;
      for (std::size_t i = 0; i < size; ++i)
        buffer += rng() % (1 + 8 * round) == 0 ? bytes[rng() % 4]
                                               : bytes[4 + rng() % 3];
      StopBytes stops(buffer.data(), buffer.size());
      // Forward, as a reader asks, with random steps.
      for (std::size_t from = 0; from <= size; from += 1 + rng() % 5) {
        std::size_t want = from;
        while (want < size && !is_stop_byte(buffer[want])) ++want;
        ASSERT_EQ(stops.next(from), want) << "size " << size << ", from " << from;
      }
    }
  }
}

#if defined(__SSE2__)
// The plain form is what targets without SSE2 build; hold it to the
// vector form, which every test here runs through.
TEST(StopBytes, PlainMaskEqualsTheVectorMask) {
  std::mt19937 rng(11);
  char block[64];
  for (int n = 0; n < 2000; ++n) {
    for (char& c : block) c = static_cast<char>(rng() % (n % 2 ? 256 : 16) +
                                                (n % 3 ? 0 : 0x70));
    ASSERT_EQ(stop_mask_plain(block), stop_mask_sse2(block)) << n;
  }
}
#endif

}  // namespace
}  // namespace varniskii
