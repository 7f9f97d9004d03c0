#include "core/stop_bytes.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace varniskii {
namespace {

// Buffers of every length up to a few blocks, stop bytes dense and
// sparse: each line's stops are what a plain search finds.
TEST(StopBytes, LineStopsAreWhatAPlainSearchFinds) {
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
        std::size_t end = from;
        while (end < size && buffer[end] != '\r' && buffer[end] != '\n') ++end;
        const std::string line = buffer.substr(from, end - from);
        const auto at = [&](char c) {
          const std::size_t found = line.find(c);
          return found == std::string::npos ? size : from + found;
        };
        const LineStops got = stops.line_from(from);
        ASSERT_EQ(got.end, end) << "size " << size << ", from " << from;
        ASSERT_EQ(got.nul, at('\0')) << "size " << size << ", from " << from;
        ASSERT_EQ(got.bar, at('|')) << "size " << size << ", from " << from;
      }
    }
  }
}

#if defined(__SSE2__)
// The plain form is what targets without SSE2 build; hold it to the
// vector form, which every other test here runs through.
TEST(StopBytes, PlainMasksEqualTheVectorMasks) {
  std::mt19937 rng(11);
  char block[64];
  for (int n = 0; n < 2000; ++n) {
    for (char& c : block)
      c = static_cast<char>(rng() % (n % 2 ? 256 : 16) + (n % 3 ? 0 : 0x70));
    ASSERT_EQ(stop_masks_plain(block), stop_masks_sse2(block)) << n;
  }
}
#endif

}  // namespace
}  // namespace varniskii
