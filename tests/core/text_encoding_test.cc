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

// What counts as UTF-8 decides whether a name is shown as it is or read
// as GBK (the ANSI code page on Windows): surrogates, overlong forms and
// code points past U+10FFFF are not UTF-8; long ASCII runs are checked
// eight bytes at a time, so cases put the fault past them too.
TEST(TextEncoding, ValidUtf8) {
  const std::string ascii(16, 'a');
  const struct {
    std::string bytes;
    bool valid;
  } cases[] = {
      {"", true},
      {ascii, true},
      {"\xC3\xA9", true},                            // é
      {"\xE7\x81\xB0\xE8\x89\xB2", true},            // 灰色
      {"\xF0\x9F\x98\x80", true},                    // U+1F600
      {"\xF4\x8F\xBF\xBF", true},                    // U+10FFFF
      {"\xED\x9F\xBF", true},                        // U+D7FF
      {"\xED\xA0\x80", false},                       // a surrogate
      {"\xC0\xAF", false},                           // overlong
      {"\xE0\x80\x80", false},                       // overlong
      {"\xF4\x90\x80\x80", false},                   // past U+10FFFF
      {"\xE7\x81", false},                           // cut short
      {"\x80", false},                               // a lone continuation
      {"\xBB\xD2\xC9\xAB", false},                   // GBK 灰色
      {ascii + "\xFF" + ascii, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid);
  }
}

}  // namespace
}  // namespace varniskii
