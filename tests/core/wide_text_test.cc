#include "core/wide_text.h"

#include <gtest/gtest.h>

#include <string>

namespace varniskii {
namespace {

// Names the file system may hold, each with its exact UTF-8 (WTF-8) form.
TEST(WideText, NamesRoundTripExactly) {
  const struct {
    std::u16string wide;
    std::string utf8;
  } cases[] = {
      {u"", ""},
      {u"setup.exe", "setup.exe"},
      {u"\u7070\u8272.dll", "\xE7\x81\xB0\xE8\x89\xB2.dll"},  // 灰色.dll
      {u"\u00E9", "\xC3\xA9"},
      {u"\U0001F600.exe", "\xF0\x9F\x98\x80.exe"},  // a surrogate pair
      // Lone surrogates are legal in Windows names; a strict conversion
      // would make them U+FFFD, a name that opens no file.
      {std::u16string(1, char16_t(0xD800)) + u".exe", "\xED\xA0\x80.exe"},
      {u"a" + std::u16string(1, char16_t(0xDFFF)), "a\xED\xBF\xBF"},
      {std::u16string{char16_t(0xDC00), char16_t(0xD800)},
       "\xED\xB0\x80\xED\xA0\x80"},  // reversed: two lone halves
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(wide_to_utf8(c.wide), c.utf8);
    EXPECT_EQ(utf8_to_wide(c.utf8), c.wide);
  }
}

// Bytes that are no UTF-8 name no file this build listed; each becomes
// U+FFFD instead of being dropped or read past the end.
TEST(WideText, MalformedBytesBecomeReplacementCharacters) {
  const struct {
    std::string utf8;
    std::u16string wide;
  } cases[] = {
      {"\xFF", u"\uFFFD"},
      {"a\xC3", u"a\uFFFD"},             // cut short at the end
      {"\xC0\xAF", u"\uFFFD\uFFFD"},     // overlong "/"
      {"\xE0\x80\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utf8.size());
    bool malformed = false;
    EXPECT_EQ(utf8_to_wide(c.utf8, &malformed), c.wide);
    EXPECT_TRUE(malformed);
  }
  bool malformed = true;
  utf8_to_wide("\xED\xA0\x80", &malformed);  // a lone surrogate is a name
  EXPECT_FALSE(malformed);
}

}  // namespace
}  // namespace varniskii
