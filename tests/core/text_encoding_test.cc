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

// A name is read in its file's encoding, and in the other one only where
// its own cannot read it. 小说 in GBK (D0 A1 CB B5) is also valid UTF-8:
// "С˵".
TEST(TextEncoding, TextInItsFilesEncoding) {
  const std::string gbk_novel = "\xD0\xA1\xCB\xB5";
  const std::string novel = "\xE5\xB0\x8F\xE8\xAF\xB4";       // 小说
  const std::string cyrillic = "\xD0\xA1\xCB\xB5";              // С˵
  const std::string gray = "\xE7\x81\xB0\xE8\x89\xB2";        // 灰色
  const struct {
    const char* what;
    std::string bytes;
    TextEncoding encoding;
    bool ok;
    std::string utf8;
  } cases[] = {
      {"GBK pair read as UTF-8", gbk_novel, TextEncoding::kUtf8, true, cyrillic},
      {"GBK pair read as GBK", gbk_novel, TextEncoding::kCodePage, true, novel},
      {"GBK, no UTF-8, in a UTF-8 file", "\xBB\xD2\xC9\xAB",
       TextEncoding::kUtf8, true, gray},
      {"UTF-8, no GBK, in a GBK file", "\xE7\x81\xB0\xC3\xA9",
       TextEncoding::kCodePage, true, "\xE7\x81\xB0\xC3\xA9"},
      {"ASCII either way", "Adware.One", TextEncoding::kCodePage, true,
       "Adware.One"},
      {"neither", "a\x81", TextEncoding::kCodePage, false, ""},
      {"neither, UTF-8 first", "a\x81", TextEncoding::kUtf8, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string utf8;
    EXPECT_EQ(text_to_utf8(c.bytes, c.encoding, utf8), c.ok);
    if (c.ok) EXPECT_EQ(utf8, c.utf8);
    EXPECT_EQ(utf8_text(c.bytes, c.encoding), c.ok ? c.utf8 : c.bytes);
  }
}

}  // namespace
}  // namespace varniskii
