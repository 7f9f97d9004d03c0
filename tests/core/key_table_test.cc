// The key table gives back the first line of a key, whatever its number:
// a database of more than 2^32 lines must still name the right line.
#include "core/key_table.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace varniskii {
namespace {

TEST(KeyTable, FirstLinesPastThirtyTwoBitsComeBackWhole) {
  const std::uint64_t lines[] = {1, 0xFFFFFFFFu, 0x100000000u, 0x100000007u,
                                 0xFFFFFFFFFFFFFFFFu};
  KeyTable table;
  const std::uint32_t name = KeyTable::name_hash("Name");
  for (std::uint64_t line : lines) {
    const std::uint64_t key = KeyTable::key_hash("K" + std::to_string(line));
    EXPECT_EQ(table.add(key, name, line).line, 0u) << line;
    const KeyTable::First first = table.add(key, name, line + 1);
    EXPECT_EQ(first.line, line);
    EXPECT_TRUE(first.same_name);
  }
  EXPECT_EQ(table.size(), std::size(lines));
}

}  // namespace
}  // namespace varniskii
