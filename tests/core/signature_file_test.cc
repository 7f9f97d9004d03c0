#include "core/signature_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cerrno>
#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/file_io.h"
#include "core/output_file.h"
#include "tests/core/pe_builder.h"
#include "tests/core/test_files.h"

namespace varniskii {
namespace {

using test::names_in;
using test::put_bytes;
using test::read_bytes;
using test::TempDir;

using namespace std::string_literals;  // "a\0b"s keeps the NUL

using Lines = std::vector<std::string>;

struct ReadCase {
  const char* what;
  std::string input;
  Lines lines;
  Error error;
};

std::vector<ReadCase> read_cases() {
  return {
      {"empty file", "", {}},
      {"last line without line end", "a", {"a"}},
      {"CR LF", "a\r\nb\r\n"s, {"a", "b"}},
      {"lone CR", "a\rb\r"s, {"a", "b"}},
      // Every Linux editor writes these.
      {"LF only", "a\nb\nc\n"s, {"a", "b", "c"}},
      {"LF alone", "\n"s, {""}},
      {"mixed line ends", "a\r\nb\rc\nd"s, {"a", "b", "c", "d"}},
      {"CR LF counts once", "a\r\n\nb"s, {"a", "", "b"}},
      {"LF CR is two line ends", "a\n\rb"s, {"a", "", "b"}},
      {"CR CR LF", "a\r\r\nb"s, {"a", "", "b"}},
      {"appended with echo",
       "One|1\r\nTwo|2\r\n"s + "Three|3\n",
       {"One|1", "Two|2", "Three|3"}},
      {"echo after a last line without line end joins it",
       "One|1\r\nTwo|2"s + "Three|3\n",
       {"One|1", "Two|2Three|3"}},
      {"empty lines in between", "a\r\n\r\n\nb\r\n"s, {"a", "", "", "b"}},
      {"lone empty line", "\r\n"s, {""}},
      {"CR alone", "\r"s, {""}},
      {"two empty lines", "\r\n\r\n"s, {"", ""}},
      {"nothing trimmed", " a |  K \t\r\n\t"s, {" a |  K \t", "\t"}},
      {"NUL cuts the line", "ab\0cd\r\nef"s, {"ab", "ef"}},
      {"NUL cut ends at the next LF", "ab\0c\nd\re"s, {"ab", "d", "e"}},
      {"NUL at end of last line", "ab\0"s, {"ab"}},
      {"two NULs in one line", "a\0b\0c\rd"s, {"a", "d"}},
      {"line beginning with NUL ends reading", "a\r\n\0b\r\nc"s, {"a"}},
      {"NUL after LF ends reading", "a\n\0b\nc"s, {"a"}},
      {"empty line then NUL", "a\r\n\r\0b"s, {"a", ""}},
      {"NUL first", "\0abc\r\nd"s, {}},
      {"NUL after CR LF at end", "a\r\n\0"s, {"a"}},
      {"bytes above 127 kept", "\xBB\xD2\xC9\xAB|K\r\n"s, {"\xBB\xD2\xC9\xAB|K"}},
      // What Notepad writes as "UTF-8".
      {"UTF-8 byte-order mark skipped", "\xEF\xBB\xBFName|K\r\n"s, {"Name|K"}},
      {"byte-order mark alone", "\xEF\xBB\xBF"s, {}},
      {"byte-order mark then NUL", "\xEF\xBB\xBF\0a"s, {}},
      {"byte-order mark later is kept",
       "a\r\n\xEF\xBB\xBF"s + "b",
       {"a", "\xEF\xBB\xBF"s + "b"}},
      {"start of a byte-order mark is ordinary", "\xEF\xBB"s, {"\xEF\xBB"}},
      {"start of a byte-order mark then text", "\xEF\xBBx\r\n"s, {"\xEF\xBBx"}},
      {"lone FF is ordinary", "\xFF"s, {"\xFF"}},
      {"FF then text is ordinary", "\xFF\x41\r\n"s, {"\xFF\x41"}},
      // What Notepad writes as "Unicode": refused, not misread.
      {"UTF-16 little-endian", "\xFF\xFEN\0|\0K\0\r\0\n\0"s, {}, Error::utf16_file()},
      {"UTF-16 big-endian", "\xFE\xFF\0N\0|\0K"s, {}, Error::utf16_file()},
      {"UTF-16 mark alone", "\xFF\xFE"s, {}, Error::utf16_file()},
  };
}

// What the sink saw of one line.
struct Seen {
  std::string text;
  std::uint64_t number;
  std::uint64_t offset;
  bool cut;
  bool operator==(const Seen&) const = default;
};

void PrintTo(const Seen& s, std::ostream* os) {
  *os << testing::PrintToString(s.text) << " #" << s.number << " @" << s.offset
      << (s.cut ? " cut" : "");
}

struct Split {
  std::vector<Seen> seen;
  ReadSummary summary;
  Lines texts() const {
    Lines texts;
    for (const Seen& s : seen) texts.push_back(s.text);
    return texts;
  }
};

LineSplitter::Sink recorder(std::vector<Seen>& seen) {
  return [&seen](const FileLine& line) {
    seen.push_back({std::string(line.text), line.number, line.offset, line.cut});
    return true;
  };
}

Split split_in_chunks(const std::string& input,
                      const std::vector<std::size_t>& cuts,
                      ReadOptions options = {}) {
  Split split;
  LineSplitter splitter(recorder(split.seen), options);
  std::size_t from = 0;
  for (std::size_t cut : cuts) {
    splitter.feed(input.data() + from, cut - from);
    from = cut;
  }
  splitter.feed(input.data() + from, input.size() - from);
  splitter.finish();
  split.summary = splitter.summary();
  return split;
}

Split read_file(const std::string& path, ReadOptions options = {}) {
  Split split;
  split.summary = read_signature_file(path, recorder(split.seen), options);
  return split;
}

TEST(SignatureFileRead, FileBytesToLines) {
  TempDir tmp;
  for (const ReadCase& c : read_cases()) {
    const std::string path = tmp / "db.txt";
    put_bytes(path, c.input);
    const Split split = read_file(path);
    EXPECT_EQ(split.summary.error, c.error) << c.what;
    EXPECT_EQ(split.texts(), c.lines) << c.what;
    EXPECT_EQ(split.summary.lines, c.lines.size()) << c.what;
  }
}

// The database is read in chunks; where a chunk ends must never matter,
// least of all between the CR and LF of one line end or inside a
// byte-order mark.
TEST(SignatureFileRead, ChunkBoundariesDoNotMatter) {
  for (const ReadCase& c : read_cases()) {
    const Split whole = split_in_chunks(c.input, {}, {true});
    for (std::size_t cut = 0; cut <= c.input.size(); ++cut) {
      const Split split = split_in_chunks(c.input, {cut}, {true});
      EXPECT_EQ(split.seen, whole.seen) << c.what << ", cut at " << cut;
      EXPECT_EQ(split.summary.error, c.error) << c.what << ", cut at " << cut;
      EXPECT_EQ(split.summary.unread_lines, whole.summary.unread_lines)
          << c.what << ", cut at " << cut;
    }
    std::vector<std::size_t> every_byte;
    for (std::size_t i = 1; i < c.input.size(); ++i) every_byte.push_back(i);
    const Split split = split_in_chunks(c.input, every_byte, {true});
    EXPECT_EQ(split.seen, whole.seen) << c.what << ", byte by byte";
    EXPECT_EQ(split.summary.unread_lines, whole.summary.unread_lines)
        << c.what << ", byte by byte";
    EXPECT_EQ(whole.texts(), c.lines) << c.what;
  }
}

// Everything a reading tells: each line as the sink saw it and the
// summary's counts.
struct Reading {
  struct Line {
    std::string text;
    std::uint64_t number, offset;
    bool cut;
    std::size_t bar;
    bool operator==(const Line&) const = default;
  };
  std::vector<Line> lines;
  Error error;
  std::uint64_t with_bar = 0, ended_at = 0, unread = 0;
  bool operator==(const Reading&) const = default;
};

void PrintTo(const Reading& r, std::ostream* os) {
  for (const Reading::Line& l : r.lines)
    *os << testing::PrintToString(l.text) << " #" << l.number << " @" << l.offset
        << (l.cut ? " cut" : "") << " bar " << static_cast<long>(l.bar) << "; ";
  *os << "error " << r.error.text() << ", with bar " << r.with_bar << ", ended at "
      << r.ended_at << ", unread " << r.unread;
}

// The reading rules, one byte at a time, with nothing clever in the way.
Reading byte_by_byte(const std::string& in, bool count_unread) {
  Reading r;
  if (in.rfind("\xFF\xFE", 0) == 0 || in.rfind("\xFE\xFF", 0) == 0) {
    r.error = Error::utf16_file();
    return r;
  }
  std::size_t i = in.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
  while (i < in.size()) {
    if (in[i] == '\0') {
      r.ended_at = r.lines.size() + 1;
      if (!count_unread) break;
      bool open = false;
      for (; i < in.size(); ++i) {
        if (in[i] == '\r' || in[i] == '\n') {
          ++r.unread;
          open = false;
          if (in[i] == '\r' && i + 1 < in.size() && in[i + 1] == '\n') ++i;
        } else {
          open = true;
        }
      }
      r.unread += open ? 1 : 0;
      break;
    }
    Reading::Line line{"", r.lines.size() + 1, i, false, FileLine::kNoBar};
    for (; i < in.size() && in[i] != '\r' && in[i] != '\n'; ++i) {
      if (in[i] == '\0') line.cut = true;
      if (line.cut) continue;
      if (in[i] == '|' && line.bar == FileLine::kNoBar) line.bar = line.text.size();
      line.text += in[i];
    }
    r.with_bar += line.bar != FileLine::kNoBar ? 1 : 0;
    r.lines.push_back(line);
    if (i < in.size() && in[i] == '\r' && i + 1 < in.size() && in[i + 1] == '\n') ++i;
    ++i;
  }
  return r;
}

Reading split_into(const std::string& in, const std::vector<std::size_t>& sizes,
                   bool count_unread) {
  Reading r;
  LineSplitter splitter(
      [&r](const FileLine& line) {
        r.lines.push_back({std::string(line.text), line.number, line.offset,
                           line.cut, line.bar});
        return true;
      },
      {count_unread});
  std::size_t at = 0;
  for (std::size_t n : sizes) {
    n = std::min(n, in.size() - at);
    splitter.feed(in.data() + at, n);
    at += n;
  }
  splitter.feed(in.data() + at, in.size() - at);
  splitter.finish();
  const ReadSummary& s = splitter.summary();
  r.error = s.error;
  r.with_bar = s.lines_with_bar;
  r.ended_at = s.ended_at_line;
  r.unread = s.unread_lines;
  EXPECT_EQ(s.lines, r.lines.size());
  return r;
}

// The splitter looks at 64 bytes at a time and keeps state between
// chunks; generated files (dense and sparse in line ends, NULs and bars,
// lines short and longer than a block, byte-order marks or their
// beginnings in front) cut into random chunks must read exactly as the
// rules read them byte by byte.
TEST(SignatureFileRead, AgreesWithAByteByByteReading) {
  std::mt19937 rng(20240611);
  const std::string stops = "\r\n\0|"s;
  const std::string plain = "ab\xBB\xEF\xFF\xFE"s;
  const std::vector<std::string> fronts = {"", "", "", "\xEF\xBB\xBF"s, "\xEF\xBB"s,
                                           "\xFF\xFE"s, "\xFE"s, "\0"s};
  const int densities[] = {2, 10, 40, 90};  // stop bytes per 100
  for (int n = 0; n < 4000; ++n) {
    const int density = densities[n % 4];
    const std::size_t length =
        n % 5 == 0 ? rng() % 1500 : rng() % 200;
    std::string in = fronts[rng() % fronts.size()];
    while (in.size() < length) {
      if (static_cast<int>(rng() % 100) < density)
        in += stops[rng() % stops.size()];
      else
        in += plain[rng() % plain.size()];
    }
    // Chunks from tiny (every CR | LF split, mid byte-order mark) to
    // several blocks long.
    std::vector<std::size_t> sizes;
    const std::size_t most = std::size_t{1} << (rng() % 9);
    for (std::size_t at = 0; at < in.size();) {
      sizes.push_back(rng() % (most + 1));
      at += sizes.back();
    }
    for (bool count_unread : {false, true}) {
      const Reading want = byte_by_byte(in, count_unread);
      ASSERT_EQ(split_into(in, sizes, count_unread), want)
          << "input " << testing::PrintToString(in) << ", count_unread "
          << count_unread << ", case " << n;
    }
  }
}

TEST(SignatureFileRead, LineNumbersOffsetsAndCuts) {
  // BOM at 0..2, "ab" at 3, "cd" cut at 9 (line starts at 7), "ef" at 12.
  const Split split =
      split_in_chunks("\xEF\xBB\xBF" "ab\r\ncd\0x\nef"s, {});
  EXPECT_EQ(split.seen, (std::vector<Seen>{{"ab", 1, 3, false},
                                          {"cd", 2, 7, true},
                                          {"ef", 3, 12, false}}));
}

TEST(SignatureFileRead, Counts) {
  struct Case {
    const char* what;
    std::string input;
    bool count_unread;
    std::uint64_t lines, with_bar, ended_at, unread;
  };
  const std::vector<Case> cases = {
      {"bars counted", "Name|K\r\nno bar\r\n\r\nX|Y|Z"s, false, 4, 2, 0, 0},
      {"no bar at all", "a\nb\n"s, false, 2, 0, 0, 0},
      {"a bar after a NUL cut is gone", "a\0|K\n"s, false, 1, 0, 0, 0},
      {"NUL line ends reading, rest not counted", "a\r\n\0b\r\nc\nd"s, false,
       1, 0, 2, 0},
      {"NUL line and the lines after it", "a\r\n\0b\r\nc\nd"s, true, 1, 0, 2, 3},
      {"NUL line at the end", "a\r\n\0"s, true, 1, 0, 2, 1},
      {"NUL line with line end", "a\r\n\0\r\n"s, true, 1, 0, 2, 1},
      {"empty lines after a NUL line", "a\r\n\0\r\n\r\n"s, true, 1, 0, 2, 2},
      {"NUL first", "\0\r\nb|K"s, true, 0, 0, 1, 2},
  };
  for (const Case& c : cases) {
    const ReadSummary s = split_in_chunks(c.input, {}, {c.count_unread}).summary;
    EXPECT_EQ(s.lines, c.lines) << c.what;
    EXPECT_EQ(s.lines_with_bar, c.with_bar) << c.what;
    EXPECT_EQ(s.ended_at_line, c.ended_at) << c.what;
    EXPECT_EQ(s.unread_lines, c.unread) << c.what;
    EXPECT_FALSE(s.stopped) << c.what;
  }
}

// A large LF-only file once read as one line held all of it; now only
// the line being read is kept.
TEST(SignatureFileRead, MemoryStaysBoundedByTheLongestLine) {
  const std::string line = "Vendor.Toolbar.17|42560030083246612345678ABCDEF\n";
  std::string chunk;
  while (chunk.size() < (64 << 10) + 7) chunk += line;  // lines straddle chunks
  std::uint64_t count = 0;
  LineSplitter splitter([&count](const FileLine&) {
    ++count;
    return true;
  });
  std::size_t most_held = 0;
  std::uint64_t fed = 0;
  while (fed < (16u << 20)) {
    ASSERT_TRUE(splitter.feed(chunk.data(), chunk.size()));
    fed += chunk.size();
    most_held = std::max(most_held, splitter.held_bytes());
  }
  splitter.finish();
  EXPECT_EQ(count, fed / line.size() + (fed % line.size() ? 1 : 0));
  EXPECT_LT(most_held, 4 * line.size());
}

TEST(SignatureFileRead, SinkCanEndTheReading) {
  Lines lines;
  LineSplitter splitter([&lines](const FileLine& line) {
    lines.emplace_back(line.text);
    return lines.size() < 2;
  });
  const std::string input = "a\r\nb\r\nc\r\n"s;
  EXPECT_FALSE(splitter.feed(input.data(), input.size()));
  splitter.finish();
  EXPECT_EQ(lines, (Lines{"a", "b"}));
  EXPECT_TRUE(splitter.summary().stopped);
  EXPECT_EQ(splitter.summary().lines, 2u);
}

// A file's encoding is decided once for all its lines: a name in GBK that
// happens to be valid UTF-8 (小说, D0 A1 CB B5) reads as GBK when any other
// line of the file is no UTF-8, before it or after it; a UTF-8 byte-order
// mark makes the file UTF-8 whatever its lines hold. Wherever the chunks
// end, even inside a character or the mark.
TEST(SignatureFileRead, OneEncodingForTheWholeFile) {
  constexpr auto kUtf8 = TextEncoding::kUtf8;
  constexpr auto kCodePage = TextEncoding::kCodePage;
  const std::string novel = "\xD0\xA1\xCB\xB5";  // GBK, valid UTF-8
  const std::string gray = "\xBB\xD2\xC9\xAB";   // GBK, no UTF-8
  const std::string utf8 = "\xE7\x81\xB0";        // 灰 in UTF-8
  const struct {
    const char* what;
    std::string input;
    TextEncoding encoding;
    bool settled;
  } cases[] = {
      {"ASCII", "One|K\r\nTwo|K"s, kUtf8, false},
      {"valid UTF-8 throughout", novel + "|K\r\n" + utf8 + "|K", kUtf8, false},
      {"a later line is no UTF-8", novel + "|K\r\n" + gray + "|K", kCodePage,
       true},
      {"an earlier line is no UTF-8", gray + "|K\n" + novel + "|K", kCodePage,
       true},
      {"no UTF-8 in a key", "One|K\xFF\r\n"s, kCodePage, true},
      {"byte-order mark", "\xEF\xBB\xBF" + novel + "|K\r\n" + gray + "|K",
       kUtf8, true},
      {"bytes cut off by a NUL are not read", "One|K\0\xFF\r\n"s, kUtf8,
       false},
      {"nor lines after a NUL line", "One|K\r\n\0\xFF|K"s, kUtf8, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (std::size_t cut = 0; cut <= c.input.size(); ++cut) {
      const ReadSummary s = split_in_chunks(c.input, {cut}).summary;
      EXPECT_EQ(s.encoding, c.encoding) << "cut at " << cut;
      EXPECT_EQ(s.encoding_settled, c.settled) << "cut at " << cut;
    }
  }
  // Each line carries the encoding as far as the file is read.
  std::vector<std::pair<TextEncoding, bool>> seen;
  LineSplitter splitter([&seen](const FileLine& line) {
    seen.emplace_back(line.encoding, line.encoding_settled);
    return true;
  });
  const std::string input = novel + "|K\r\n" + gray + "|K\r\nThree|K";
  splitter.feed(input.data(), input.size());
  splitter.finish();
  EXPECT_EQ(seen, (std::vector<std::pair<TextEncoding, bool>>{
                      {kUtf8, false}, {kCodePage, true}, {kCodePage, true}}));
}

TEST(SignatureFileRead, MissingFileOrFolderIsAnError) {
  TempDir tmp;
  EXPECT_EQ(read_file(tmp / "missing.txt").summary.error.code(), ENOENT);
  EXPECT_EQ(read_file(tmp.path()).summary.error.code(), EISDIR);
}

// The bytes a SignatureFileStream writes to a new file at path.
std::string streamed_bytes(const std::vector<SignatureLine>& lines,
                           const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  EXPECT_NE(file, nullptr);
  if (!file) return {};
  SignatureFileStream stream(fileno(file));
  for (const SignatureLine& line : lines) stream.add(line);
  EXPECT_EQ(stream.finish(), 0);
  std::fclose(file);
  return read_bytes(path);
}

TEST(SignatureFileWrite, LinesToFileBytesAndBack) {
  struct Case {
    const char* what;
    std::vector<SignatureLine> lines;
    std::string output;
  };
  const std::vector<Case> cases = {
      {"no lines", {}, ""},
      {"one line", {{"/d/setup.exe", "4256003008324661C"}},
       "/d/setup.exe|4256003008324661C\r\n"s},
      {"last line too", {{"a", "1"}, {"b", "2"}}, "a|1\r\nb|2\r\n"s},
      {"empty left part", {{"", "K"}}, "|K\r\n"s},
      {"blanks kept", {{" a ", " 1 "}}, " a | 1 \r\n"s},
      // A file name may hold CR or LF here; written as is it would split
      // the line and shift every later one.
      {"CR in a path", {{"/d/a\rb.exe", "K"}}, "/d/a?b.exe|K\r\n"s},
      {"LF and CR LF in a path", {{"/d/a\nb\r\n.exe", "K"}}, "/d/a?b??.exe|K\r\n"s},
      // "|" in a path is kept: only the key is ever read back from it.
      {"bar in a path", {{"/d/a|b/c.exe", "K"}}, "/d/a|b/c.exe|K\r\n"s},
      {"bytes above 127", {{"\xBB\xD2", "K"}}, "\xBB\xD2|K\r\n"s},
  };
  TempDir tmp;
  for (const Case& c : cases) {
    const std::string path = tmp / "out.txt";
    ASSERT_EQ(replace_file(signature_file_pieces(c.lines), path), 0) << c.what;
    EXPECT_EQ(read_bytes(path), c.output) << c.what;
    ASSERT_EQ(replace_file(signature_file_bytes(c.lines), path), 0) << c.what;
    EXPECT_EQ(read_bytes(path), c.output) << c.what;
    EXPECT_EQ(streamed_bytes(c.lines, tmp / "streamed.txt"), c.output) << c.what;
    // Read back, each line is what was written, line for line.
    std::string back;
    ASSERT_TRUE(read_signature_file(path, [&back](const FileLine& line) {
                  back.append(line.text).append("\r\n");
                  return true;
                }).ok());
    EXPECT_EQ(back, c.output) << c.what;
  }
}

// A large file comes in pieces that join to the same bytes, lines whole
// or cut wherever; a writer that fails is not handed another piece.
TEST(SignatureFileWrite, PiecesJoinToTheFileBytes) {
  std::vector<SignatureLine> lines;
  for (int i = 0; i < 5000; ++i) {
    // Mostly short paths, every seventh one long.
    const std::size_t length = static_cast<std::size_t>(i % 97) * (i % 7 ? 1 : 60);
    lines.push_back({"/d/" + std::string(length, 'x') + std::to_string(i) + ".exe",
                     "64512512256768CE5BF46C"});
  }
  std::string joined;
  int pieces = 0;
  ASSERT_TRUE(signature_file_pieces(lines)([&](std::string_view piece) {
    joined += piece;
    ++pieces;
    return true;
  }));
  EXPECT_EQ(joined, signature_file_bytes(lines));
  EXPECT_GT(pieces, 2);
  int handed = 0;
  EXPECT_FALSE(signature_file_pieces(lines)([&](std::string_view) {
    return ++handed < 2;
  }));
  EXPECT_EQ(handed, 2);

  // Streamed as they come: the same bytes, and a write that fails is
  // told once the lines are all handed over.
  TempDir tmp;
  EXPECT_EQ(streamed_bytes(lines, tmp / "streamed.txt"), joined);
  Fd read_only;
  ASSERT_EQ(open_input(tmp / "streamed.txt", read_only), 0);
  SignatureFileStream stream(read_only.get());
  for (const SignatureLine& line : lines) stream.add(line);
  EXPECT_NE(stream.finish(), 0);
  EXPECT_EQ(read_bytes(tmp / "streamed.txt"), joined);
}

TEST(SignatureFileSave, ReplacesAnEarlierFileAndLeavesNoTemporaryFile) {
  TempDir tmp;
  const std::string path = tmp / "newgraysoft.txt";
  put_bytes(path, "an earlier, much longer file\r\nwith two lines\r\n");
  ASSERT_EQ(replace_file("x|1\r\n"s, path), 0);
  EXPECT_EQ(read_bytes(path), "x|1\r\n"s);
  EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"newgraysoft.txt"});
}

TEST(SignatureFileSave, MissingFolderIsAnError) {
  TempDir tmp;
  EXPECT_EQ(replace_file("x|1\r\n"s, tmp / "missing/out.txt"), ENOENT);
  EXPECT_TRUE(names_in(tmp.path()).empty());
}

TEST(SignatureFileSave, DirectoryInTheWayIsAnErrorAndStaysAsItWas) {
  TempDir tmp;
  const std::string path = tmp / "out.txt";
  std::filesystem::create_directory(path);
  put_bytes(path + "/inside", "untouched");
  EXPECT_NE(replace_file("x|1\r\n"s, path), 0);
  EXPECT_EQ(read_bytes(path + "/inside"), "untouched");
  EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"out.txt"});
}

// File-size limits and permission bits are POSIX's.
#ifndef _WIN32
TEST(SignatureFileSave, FailedWriteKeepsTheEarlierFileWhole) {
  TempDir tmp;
  const std::string path = tmp / "newgraysoft.txt";
  const std::string earlier = "earlier|1\r\n"s;
  put_bytes(path, earlier);
  const std::vector<SignatureLine> big(
      5000, {"C:/a/rather/long/path/to/setup.exe", "12345678"});
  // Cut at once, or after a first piece was written.
  for (const std::size_t cut : {64, 100 << 10}) {
    for (const bool in_pieces : {false, true}) {
      int err;
      {
        test::FileSizeLimit limit(cut);
        err = in_pieces ? save_output(signature_file_pieces(big), path)
                        : save_output(signature_file_bytes(big), path);
      }
      EXPECT_EQ(err, EFBIG) << cut << in_pieces;
      EXPECT_EQ(read_bytes(path), earlier);
      EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"newgraysoft.txt"});
    }
  }
}

TEST(SignatureFileSave, KeepsThePermissionsOfTheReplacedFile) {
  TempDir tmp;
  const std::string path = tmp / "db.txt";
  put_bytes(path, "old\r\n");
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  ASSERT_EQ(replace_file("new\r\n"s, path), 0);
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}
#endif

TEST(SignatureLineSplit, AtTheFirstBar) {
  struct Case {
    std::string text;
    std::string left;
    std::string key;
    bool has_bar;
  };
  const std::vector<Case> cases = {
      {"Adware.One|123ABC", "Adware.One", "123ABC", true},
      {"123ABC", "", "123ABC", false},
      {"a|b|123ABC", "a", "b|123ABC", true},
      {"|123ABC", "", "123ABC", true},
      {"name|", "name", "", true},
      {"", "", "", false},
      {" name | 123 ", " name ", " 123 ", true},
  };
  for (const Case& c : cases) {
    const LineParts parts = split_line(c.text);
    EXPECT_EQ(parts.left, c.left) << c.text;
    EXPECT_EQ(parts.key, c.key) << c.text;
    EXPECT_EQ(parts.has_bar, c.has_bar) << c.text;
  }
}

}  // namespace
}  // namespace varniskii
