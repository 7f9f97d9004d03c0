// Splitting stored lines: at the first "|", except a line that a GBK
// name, whose characters may end in the byte "|", splits early.
#include "core/signature_line.h"

#include <gtest/gtest.h>

#include <string>

#include "core/signature_file.h"

namespace varniskii {
namespace {

TEST(SplitLine, NameEndsAtTheBarBeforeTheKey) {
  struct Case {
    const char* what;
    std::string line;
    std::string left;
    std::string key;
  };
  const Case cases[] = {
      {"plain", "Adware.X|4256003008324661C", "Adware.X", "4256003008324661C"},
      {"no bar: all key", "4256003008324661C", "", "4256003008324661C"},
      {"empty name", "|0", "", "0"},
      // 東方 is 96 7C B7 BD: its first character ends in "|".
      {"GBK name with a bar byte", "\x96|\xB7\xBD|4256003008324661C",
       "\x96|\xB7\xBD", "4256003008324661C"},
      {"GBK name ending in a bar byte", "\x96||-1256003008324661C", "\x96|",
       "-1256003008324661C"},
      {"GBK path, two bar bytes", "C:\\\x96|\\\xC8|\\a.exe|0",
       "C:\\\x96|\\\xC8|\\a.exe", "0"},
      // Read by the first "|" as always: an ASCII byte before an early
      // bar, or no possible key after the last one.
      {"ASCII before an early bar", "a|b|4256", "a", "b|4256"},
      {"no key after the last bar", "\x96|\xB7\xBD|key", "\x96",
       "\xB7\xBD|key"},
      {"empty after the last bar", "\x96|\xB7\xBD|", "\x96", "\xB7\xBD|"},
      {"lower-case hex is no key", "\x96|x|8324661c", "\x96", "x|8324661c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const LineParts parts = split_line(c.line);
    EXPECT_EQ(parts.left, c.left);
    EXPECT_EQ(parts.key, c.key);
    // The reader splits where split_line does.
    std::string left, key;
    LineSplitter splitter([&](const FileLine& line) {
      const LineParts read = line_parts(line);
      left = read.left;
      key = read.key;
      return true;
    });
    const std::string bytes = c.line + "\r\n";
    splitter.feed(bytes.data(), bytes.size());
    splitter.finish();
    EXPECT_EQ(left, c.left);
    EXPECT_EQ(key, c.key);
  }
}

}  // namespace
}  // namespace varniskii
