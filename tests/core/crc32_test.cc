#include "core/crc32.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/entry_crc.h"

namespace varniskii {
namespace {

std::uint32_t crc_of(const std::string& s) {
  return ~crc_add(0xFFFFFFFFu, reinterpret_cast<const std::uint8_t*>(s.data()),
                  s.size());
}

TEST(Crc32, StandardCheckValue) {
  EXPECT_EQ(crc_of("123456789"), 0xCBF43926u);
  EXPECT_EQ(crc_text(crc_of("123456789")), "CBF43926");
}

TEST(Crc32, EmptyInputAndLeadingZeros) {
  EXPECT_EQ(crc_of(""), 0u);
  EXPECT_EQ(crc_text(0), "00000000");
  EXPECT_EQ(crc_text(0x0A1B2C3D), "0A1B2C3D");
}

TEST(Crc32, TableIsTheStandardOne) {
  EXPECT_EQ(crc_tables[0][1], 0x77073096u);
  EXPECT_EQ(crc_tables[0][255], 0x2D02EF8Du);
}

// The sliced path must agree with the byte-at-a-time reference at every
// length and alignment, including the tails shorter than a slice.
TEST(Crc32, SlicedPathAgreesWithBytewise) {
  std::mt19937 rng(7);
  std::vector<std::uint8_t> data(9000);
  for (auto& b : data) b = static_cast<std::uint8_t>(rng());
  for (std::size_t start = 0; start < 9; ++start) {
    for (std::size_t len : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 100u, 8192u}) {
      EXPECT_EQ(crc_add(0xFFFFFFFFu, data.data() + start, len),
                crc_add_bytewise(0xFFFFFFFFu, data.data() + start, len))
          << "start " << start << " len " << len;
    }
  }
}

}  // namespace
}  // namespace varniskii
