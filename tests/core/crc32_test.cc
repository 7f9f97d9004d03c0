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

// crc_add must agree with the byte-at-a-time reference at every length and
// alignment, whichever path it takes: the sliced tables (with the tails
// shorter than a slice) and, from 64 bytes on where the processor has it,
// carry-less multiplication.
TEST(Crc32, CrcAddAgreesWithBytewise) {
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
// Every length around the carry-less path's threshold and block sizes, at
// every alignment, must give the table path's value; so must a running
// value other than the usual start. Skipped where the processor lacks
// the instructions, since crc_add is then the table path itself.
TEST(Crc32, ClmulPathAgreesWithTables) {
  if (!crc_clmul_available()) GTEST_SKIP() << "no carry-less multiply";
  std::mt19937 rng(11);
  std::vector<std::uint8_t> data(8192 + 64);
  for (auto& b : data) b = static_cast<std::uint8_t>(rng());
  std::vector<std::size_t> lengths;
  for (std::size_t len = 0; len <= 300; ++len) lengths.push_back(len);
  for (std::size_t len : {1023u, 1024u, 1025u, 8176u, 8191u, 8192u})
    lengths.push_back(len);
  for (std::size_t start = 0; start < 16; ++start) {
    for (std::size_t len : lengths) {
      for (std::uint32_t value : {0xFFFFFFFFu, 0u, 0x12345678u}) {
        ASSERT_EQ(crc_add(value, data.data() + start, len),
                  crc_add_sliced(value, data.data() + start, len))
            << "start " << start << " len " << len << " value " << value;
      }
    }
  }
}

}  // namespace varniskii
