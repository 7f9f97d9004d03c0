#include "core/zeroed_words.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <utility>

namespace varniskii {
namespace {

// Small arrays are allocated; from 2 MiB on they are mapped on a huge page
// boundary, with what lies around it given back. Every size comes zeroed,
// with every word its own from the first to the last, and moves whole.
TEST(ZeroedWords, EverySizeIsZeroedAndWholeToItsLastWord) {
  const std::size_t sizes[] = {1, 1000, (std::size_t{2} << 20) / 8 - 1,
                               (std::size_t{2} << 20) / 8,
                               (std::size_t{5} << 20) / 8 + 3};
  for (const std::size_t size : sizes) {
    SCOPED_TRACE(size);
    ZeroedWords words(size);
    ASSERT_EQ(words.size(), size);
    std::uint64_t sum = 0;
    for (const std::uint64_t w : words) sum |= w;
    EXPECT_EQ(sum, 0u);
    for (std::size_t i = 0; i < size; i += 509) words[i] = i + 1;
    words[size - 1] = 7;
    ZeroedWords moved(std::move(words));
    EXPECT_TRUE(words.empty());
    EXPECT_EQ(moved[size - 1], 7u);
    if (size > 509) EXPECT_EQ(moved[509], 510u);
    ZeroedWords replaced(3);
    replaced = std::move(moved);
    EXPECT_EQ(replaced.size(), size);
    EXPECT_EQ(replaced[0], size == 1 ? 7u : 1u);
  }
  EXPECT_TRUE(ZeroedWords().empty());
}

}  // namespace
}  // namespace varniskii
