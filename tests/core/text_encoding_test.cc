#include "core/text_encoding.h"

#include <gtest/gtest.h>

#include <string>

namespace varniskii {
namespace {

std::string times(int n, const std::string& s) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// One GBK byte, 0x80, is "€": three UTF-8 bytes for one byte in, the most
// any GBK text grows. Names made only of it must come out whole.
TEST(TextEncoding, GbkThatGrowsThreefoldIsDecodedWhole) {
  const std::string euro = "\xE2\x82\xAC";
  const struct {
    std::string gbk, utf8;
  } cases[] = {
      {"\x80", euro},
      {times(30, "\x80"), times(30, euro)},
      {times(1000, "\x80"), times(1000, euro)},
      // "灰色" (two bytes each, three in UTF-8) between them.
      {"\x80\xBB\xD2\xC9\xAB\x80", euro + "\xE7\x81\xB0\xE8\x89\xB2" + euro},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.gbk.size());
    std::string utf8 = "unset";
    EXPECT_TRUE(gbk_to_utf8(c.gbk, utf8));
    EXPECT_EQ(utf8, c.utf8);
    utf8 = "unset";
    EXPECT_TRUE(bytes_to_utf8(c.gbk, utf8));
    EXPECT_EQ(utf8, c.utf8);
  }
}

}  // namespace
}  // namespace varniskii
