#include "core/signature_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/core/pe_builder.h"
#include "tests/core/test_files.h"

namespace varniskii {
namespace {

using test::names_in;
using test::put_bytes;
using test::read_bytes;
using test::TempDir;

using namespace std::string_literals;  // "a\0b"s keeps the NUL

struct ReadCase {
  const char* what;
  std::string input;
  StringList lines;
};

std::vector<ReadCase> read_cases() {
  return {
      {"empty file", "", {}},
      {"last line without line end", "a", {"a"}},
      {"CR LF", "a\r\nb\r\n"s, {"a", "b"}},
      {"lone CR", "a\rb\r"s, {"a", "b"}},
      {"CR LF counts once", "a\r\n\nb"s, {"a", "\nb"}},
      {"CR CR LF", "a\r\r\nb"s, {"a", "", "b"}},
      {"empty lines in between", "a\r\n\r\n\r\nb\r\n"s, {"a", "", "", "b"}},
      {"lone empty line", "\r\n"s, {""}},
      {"CR alone", "\r"s, {""}},
      {"two empty lines", "\r\n\r\n"s, {"", ""}},
      {"LF-only file is one line", "a\nb\nc\n"s, {"a\nb\nc\n"}},
      {"LF alone", "\n"s, {"\n"}},
      {"nothing trimmed", " a |  K \t\r\n\t"s, {" a |  K \t", "\t"}},
      {"NUL cuts the line", "ab\0cd\r\nef"s, {"ab", "ef"}},
      {"NUL cut reaches past LF", "ab\0c\nd\re"s, {"ab", "e"}},
      {"NUL at end of last line", "ab\0"s, {"ab"}},
      {"two NULs in one line", "a\0b\0c\rd"s, {"a", "d"}},
      {"line beginning with NUL ends reading", "a\r\n\0b\r\nc"s, {"a"}},
      {"empty line then NUL", "a\r\n\r\0b"s, {"a", ""}},
      {"NUL first", "\0abc\r\nd"s, {}},
      {"NUL after CR LF at end", "a\r\n\0"s, {"a"}},
      {"LF then NUL is inside a line", "a\r\n\n\0b\rc"s, {"a", "\n", "c"}},
      {"bytes above 127 kept",
       "\xBB\xD2\xC9\xAB|K\r\n"s,
       {"\xBB\xD2\xC9\xAB|K"}},
  };
}

StringList split_in_chunks(const std::string& input,
                           const std::vector<std::size_t>& cuts) {
  StringList lines;
  LineSplitter splitter([&lines](const std::string& line) {
    lines.push_back(line);
    return true;
  });
  std::size_t from = 0;
  for (std::size_t cut : cuts) {
    splitter.feed(input.data() + from, cut - from);
    from = cut;
  }
  splitter.feed(input.data() + from, input.size() - from);
  splitter.finish();
  return lines;
}

TEST(SignatureFileRead, FileBytesToLines) {
  TempDir tmp;
  for (const ReadCase& c : read_cases()) {
    const std::string path = tmp / "db.txt";
    put_bytes(path, c.input);
    StringList lines = {"left over from before"};
    ASSERT_EQ(load_signature_file(path, lines), 0) << c.what;
    EXPECT_EQ(lines, c.lines) << c.what;
  }
}

// The database is read in chunks; where a chunk ends must never matter,
// least of all between the CR and LF of one line end.
TEST(SignatureFileRead, ChunkBoundariesDoNotMatter) {
  for (const ReadCase& c : read_cases()) {
    for (std::size_t cut = 0; cut <= c.input.size(); ++cut)
      EXPECT_EQ(split_in_chunks(c.input, {cut}), c.lines)
          << c.what << ", cut at " << cut;
    std::vector<std::size_t> every_byte;
    for (std::size_t i = 1; i < c.input.size(); ++i) every_byte.push_back(i);
    EXPECT_EQ(split_in_chunks(c.input, every_byte), c.lines)
        << c.what << ", byte by byte";
  }
}

TEST(SignatureFileRead, SinkCanEndTheReading) {
  StringList lines;
  LineSplitter splitter([&lines](const std::string& line) {
    lines.push_back(line);
    return lines.size() < 2;
  });
  const std::string input = "a\r\nb\r\nc\r\n"s;
  EXPECT_FALSE(splitter.feed(input.data(), input.size()));
  splitter.finish();
  EXPECT_EQ(lines, (StringList{"a", "b"}));
}

TEST(SignatureFileRead, MissingOrUnreadableFileLeavesTheListUnchanged) {
  TempDir tmp;
  StringList lines = {"kept", "as is"};
  EXPECT_EQ(load_signature_file(tmp / "missing.txt", lines), ENOENT);
  EXPECT_EQ(lines, (StringList{"kept", "as is"}));
  EXPECT_EQ(load_signature_file(tmp.path(), lines), EISDIR);
  EXPECT_EQ(lines, (StringList{"kept", "as is"}));
}

struct WriteCase {
  const char* what;
  StringList lines;
  std::string output;
};

TEST(SignatureFileWrite, LinesToFileBytesAndBack) {
  const std::vector<WriteCase> cases = {
      {"empty list", {}, ""},
      {"one line", {"a|1"}, "a|1\r\n"s},
      {"last line too", {"a|1", "b|2"}, "a|1\r\nb|2\r\n"s},
      {"empty line", {"a", "", "b"}, "a\r\n\r\nb\r\n"s},
      {"blanks kept", {" a | 1 "}, " a | 1 \r\n"s},
      {"lone LF is a byte", {"a\nb"}, "a\nb\r\n"s},
      {"bytes above 127", {"\xBB\xD2|K"}, "\xBB\xD2|K\r\n"s},
  };
  TempDir tmp;
  for (const WriteCase& c : cases) {
    EXPECT_EQ(signature_file_bytes(c.lines), c.output) << c.what;
    const std::string path = tmp / "out.txt";
    ASSERT_EQ(save_signature_file(c.lines, path), 0) << c.what;
    EXPECT_EQ(read_bytes(path), c.output) << c.what;
    StringList back;
    ASSERT_EQ(load_signature_file(path, back), 0);
    EXPECT_EQ(back, c.lines) << c.what;
  }
}

TEST(SignatureFileSave, ReplacesAnEarlierFileAndLeavesNoTemporaryFile) {
  TempDir tmp;
  const std::string path = tmp / "newgraysoft.txt";
  put_bytes(path, "an earlier, much longer file\r\nwith two lines\r\n");
  ASSERT_EQ(save_signature_file({"x|1"}, path), 0);
  EXPECT_EQ(read_bytes(path), "x|1\r\n"s);
  EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"newgraysoft.txt"});
}

TEST(SignatureFileSave, MissingFolderIsAnError) {
  TempDir tmp;
  EXPECT_EQ(save_signature_file({"x|1"}, tmp / "missing/out.txt"), ENOENT);
  EXPECT_TRUE(names_in(tmp.path()).empty());
}

TEST(SignatureFileSave, DirectoryInTheWayIsAnErrorAndStaysAsItWas) {
  TempDir tmp;
  const std::string path = tmp / "out.txt";
  std::filesystem::create_directory(path);
  put_bytes(path + "/inside", "untouched");
  EXPECT_NE(save_signature_file({"x|1"}, path), 0);
  EXPECT_EQ(read_bytes(path + "/inside"), "untouched");
  EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"out.txt"});
}

TEST(SignatureFileSave, FailedWriteKeepsTheEarlierFileWhole) {
  TempDir tmp;
  const std::string path = tmp / "newgraysoft.txt";
  const std::string earlier = "earlier|1\r\n"s;
  put_bytes(path, earlier);
  const StringList big(100, "C:/a/rather/long/path/to/setup.exe|12345678");
  int err;
  {
    test::FileSizeLimit limit(64);
    err = save_signature_file(big, path);
  }
  EXPECT_EQ(err, EFBIG);
  EXPECT_EQ(read_bytes(path), earlier);
  EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"newgraysoft.txt"});
}

TEST(SignatureFileSave, KeepsThePermissionsOfTheReplacedFile) {
  TempDir tmp;
  const std::string path = tmp / "db.txt";
  put_bytes(path, "old\r\n");
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  ASSERT_EQ(save_signature_file({"new"}, path), 0);
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(SignatureLineText, PathStaysOneLineAndWhole) {
  struct Case {
    SignatureLine line;
    std::string text;
  };
  const std::vector<Case> cases = {
      {{"/d/setup.exe", "4256003008324661C"}, "/d/setup.exe|4256003008324661C"},
      // A file name may hold CR or LF here; written as is it would split
      // the line and shift every later one.
      {{"/d/a\rb.exe", "K"}, "/d/a?b.exe|K"},
      {{"/d/a\nb\r\n.exe", "K"}, "/d/a?b??.exe|K"},
      // "|" in a path is kept: only the key is ever read back from it.
      {{"/d/a|b/c.exe", "K"}, "/d/a|b/c.exe|K"},
      {{"", "K"}, "|K"},
  };
  for (const Case& c : cases) EXPECT_EQ(line_text(c.line), c.text);
}

TEST(SignatureLineSplit, AtTheFirstBar) {
  struct Case {
    std::string text;
    std::string left;
    std::string key;
  };
  const std::vector<Case> cases = {
      {"Adware.One|123ABC", "Adware.One", "123ABC"},
      {"123ABC", "", "123ABC"},
      {"a|b|123ABC", "a", "b|123ABC"},
      {"|123ABC", "", "123ABC"},
      {"name|", "name", ""},
      {" name | 123 ", " name ", " 123 "},
  };
  for (const Case& c : cases) {
    const SignatureLine line = split_line(c.text);
    EXPECT_EQ(line.left, c.left) << c.text;
    EXPECT_EQ(line.key, c.key) << c.text;
  }
}

}  // namespace
}  // namespace varniskii
