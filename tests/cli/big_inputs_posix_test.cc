// Big and degenerate inputs: a database of 5,000,000 lines, a 10 MB line,
// databases made of NUL bytes, lone CRs or LFs, and a tree of 200,000
// entries. Each must give the exact result, in memory bounded by a small
// multiple of the input plus a fixed allowance (measured as the child's
// peak resident size). These take seconds, not milliseconds: the suite is
// named BigInputs so that a quick run can filter it out.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/cli/cli_runner.h"
#include "tests/core/pe_builder.h"

namespace varniskii::test {
namespace {

constexpr long kAllowanceKiB = 64 * 1024;

// A file made of pieces, each a text written count times. Written in
// chunks so that this process stays small: a child's peak resident size
// counts the pages it shared with its parent at fork.
struct Piece {
  std::string text;
  std::size_t count = 1;
};

std::size_t write_pieces(const std::string& path, const std::vector<Piece>& pieces) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::size_t size = 0;
  for (const Piece& piece : pieces) {
    std::string chunk;
    const std::size_t per_chunk =
        std::max<std::size_t>(1, (1u << 16) / std::max<std::size_t>(1, piece.text.size()));
    for (std::size_t i = 0; i < std::min(per_chunk, piece.count); ++i) chunk += piece.text;
    for (std::size_t left = piece.count; left > 0;) {
      const std::size_t n = std::min(per_chunk, left);
      out.write(chunk.data(), static_cast<std::streamsize>(n * piece.text.size()));
      left -= n;
    }
    size += piece.count * piece.text.size();
  }
  EXPECT_TRUE(out.good()) << path;
  return size;
}

void expect_memory_bound(const CliResult& r, std::size_t input_bytes,
                         int multiple) {
  if (!test::plain_build())
    GTEST_SKIP() << "memory bound not checked in a sanitizer build";
  const long bound =
      static_cast<long>(input_bytes / 1024) * multiple + kAllowanceKiB;
  EXPECT_LE(r.peak_rss_kib, bound) << "input " << input_bytes << " bytes";
}

class BigInputs : public ::testing::Test {
 protected:
  void SetUp() override {
    tree_ = tmp_ / "tree";
    ASSERT_EQ(::mkdir(tree_.c_str(), 0755), 0);
    write_file(tree_ + "/small.exe", small_pe(0xCC));
    write_file(tree_ + "/nop.exe", small_pe(0x90));
  }

  CliResult scan() {
    const std::string db = tmp_ / "db.txt";
    CliResult r = run_cli({{"scan", tree_, "-d", db, "-q"}});
    EXPECT_FALSE(r.timed_out) << "hung; killed";
    EXPECT_TRUE(r.exited) << "signal " << r.signal << "\n" << r.err;
    return r;
  }

  std::string found(const char* file, const std::string& name) const {
    return tree_ + "/" + file + ": " + name + " FOUND\n";
  }

  TempDir tmp_;
  std::string tree_;
};

TEST_F(BigInputs, DatabaseOfFiveMillionLines) {
  // The small key first at line 2,500,000 and again near the end (the first
  // wins); the nop key only on the very last line, which has no line end.
  constexpr int kLines = 5'000'000;
  std::size_t size = 0;
  {
    std::ofstream db(tmp_ / "db.txt", std::ios::binary | std::ios::trunc);
    for (int i = 0; i < kLines - 1; ++i) {
      std::string line;
      if (i == kLines / 2)
        line = std::string("Middle|") + kSmallKey + "\r\n";
      else if (i == kLines - 2)
        line = std::string("Again|") + kSmallKey + "\r\n";
      else
        line = "N|" + std::to_string(i) + "\r\n";
      db << line;
      size += line.size();
    }
    db << "Last|" << kNopKey;
    size += 5 + std::strlen(kNopKey);
    ASSERT_TRUE(db.good());
  }

  const CliResult r = scan();
  EXPECT_EQ(r.exit_code, 1) << r.err;
  const std::string a = found("small.exe", "Middle"), b = found("nop.exe", "Last");
  EXPECT_TRUE(r.out == a + b || r.out == b + a) << r.out;
  expect_memory_bound(r, size, 2);
}

TEST_F(BigInputs, DatabasesOfHugeLinesNulBytesOrBareLineEnds) {
  const std::size_t mb10 = 10 * 1024 * 1024, mb8 = 8 * 1024 * 1024;
  const std::string small = std::string("Small|") + kSmallKey;
  const std::string nul(1, '\0');
  struct Case {
    const char* what;
    std::vector<Piece> database;
    int exit_code;
    // The name shown, if found: repeats times the byte repeated, then name.
    // Built after the run, so that the scan's child does not share it.
    std::size_t repeats;
    char repeated;
    const char* name;
  };
  const std::vector<Case> cases = {
      {"a huge key that matches nothing, then a match",
       {{"Huge|"}, {"A", mb10}, {"\r\n" + small + "\r\n"}}, 1, 0, 'A', "Small"},
      {"a huge name that matches", {{"A", mb10}, {"|" + std::string(kSmallKey)}},
       1, mb10, 'A', ""},
      // No line read holds a "|": nothing could be found, exit 2.
      {"a huge line without a bar: all key, matching nothing", {{"A", mb10}}, 2,
       0, 'A', nullptr},
      {"only NUL bytes: no line at all", {{nul, mb8}}, 2, 0, '?', nullptr},
      {"NUL bytes first: the reading ends before the match",
       {{nul, mb8}, {small}}, 2, 0, '?', nullptr},
      {"a match cut short by NUL bytes", {{small}, {nul, mb8}}, 1, 0, '?',
       "Small"},
      {"millions of empty lines, then the match", {{"\r", mb8}, {small}}, 1, 0,
       '?', "Small"},
      {"CR LF pairs, then the match", {{"\r\n", mb8 / 2}, {small}}, 1, 0, '?',
       "Small"},
      // A lone LF ends a line too: mb8 empty lines, then the match.
      {"lone LFs, then the match", {{"\n", mb8}, {small}}, 1, 0, '?', "Small"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t size = write_pieces(tmp_ / "db.txt", c.database);
    const CliResult r = scan();
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    const std::string want =
        c.name ? found("small.exe", std::string(c.repeats, c.repeated) + c.name)
               : "";
    EXPECT_TRUE(r.out == want) << "output of " << r.out.size() << " bytes";
    expect_memory_bound(r, size, 4);
  }
}

TEST_F(BigInputs, TreeOfTwoHundredThousandEntries) {
  // One flat folder of 100,000 entries and 100 folders of 1,000: half of
  // the names dotted (examined, then skipped as empty), half not (never
  // examined), and one small PE per folder of 1,000.
  const std::string root = tmp_ / "many";
  ASSERT_EQ(::mkdir(root.c_str(), 0755), 0);
  std::size_t name_bytes = 0;
  std::vector<std::string> want;
  auto fill = [&](const std::string& dir, int count) {
    for (int i = 0; i < count; ++i) {
      const std::string path =
          dir + "/entry" + std::to_string(i) + (i % 2 ? ".dll" : "");
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
      ASSERT_GE(fd, 0) << path;
      ::close(fd);
      name_bytes += path.size();
    }
  };
  fill(root, 100'000);
  for (int d = 0; d < 100; ++d) {
    const std::string dir = root + "/folder" + std::to_string(d);
    ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
    fill(dir, 999);
    write_file(dir + "/pe.exe", small_pe(0xCC));
    want.push_back(dir + "/pe.exe|" + kSmallKey);
  }

  const CliResult r = run_cli({{"sign", root, "-o", "-"}});
  EXPECT_FALSE(r.timed_out) << "hung; killed";
  ASSERT_TRUE(r.exited) << "signal " << r.signal << "\n" << r.err;
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::string> lines = output_lines(r.out, "\r\n");
  std::sort(lines.begin(), lines.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(lines, want);
  // 50,000 + 100 * 499 dotted empty files and the 100 PE files.
  EXPECT_EQ(r.err.rfind("100000 entries examined, 100 PE files fingerprinted, "
                        "0 unreadable files, 0 unreadable directories, 0 links not followed",
                        0),
            0u)
      << r.err;
  expect_memory_bound(r, name_bytes, 8);
}

}  // namespace
}  // namespace varniskii::test
