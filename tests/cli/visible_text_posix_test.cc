// Names on the terminal: control bytes in a file name must not move the
// cursor or erase the finding above it. Text output, the progress line and
// error messages show them as "?"; --json and signature files keep them.
#include "cli/visible_text.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <cstring>
#include <pty.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/progress_host.h"
#include "tests/cli/cli_runner.h"
#include "tests/core/pe_builder.h"
#include "tests/core/test_files.h"

namespace varniskii {
namespace {

using test::CliResult;
using test::output_lines;
using test::PeBuilder;
using test::run_cli;
using test::TempDir;
using namespace std::string_literals;

TEST(VisibleText, ControlCharactersBecomeOneQuestionMarkEach) {
  struct Case {
    const char* what;
    std::string bytes, shown;
  };
  const std::vector<Case> cases = {
      {"plain", "setup.exe", "setup.exe"},
      {"C0 from NUL to US", "a\0b\x01\x1F"s, "a?b??"},
      {"CR, LF, TAB, BS", "\r\n\t\b", "????"},
      {"ESC sequence", "\x1B[2K", "?[2K"},
      {"DEL", "a\x7F", "a?"},
      {"C1 in UTF-8 (CSI, NEL)", "\xC2\x9B" "2J\xC2\x85", "?2J?"},
      {"C1 raw, not UTF-8", "\x9B" "2J\x80", "?2J?"},
      {"U+00A0 and U+00E9 stay", "\xC2\xA0\xC3\xA9", "\xC2\xA0\xC3\xA9"},
      {"UTF-8 Chinese stays", "\xE6\xB5\x8B.exe", "\xE6\xB5\x8B.exe"},
      // A GBK name (a database from Chinese Windows) is shown as its text,
      // even where its bytes would be C1 controls.
      {"GBK decoded", "\xB2\xE2\xCA\xD4", "\xE6\xB5\x8B\xE8\xAF\x95"},
      {"GBK with 80-9F bytes decoded", "raw\x85\x9B.dll", "raw\xE5\x8E\xB8.dll"},
      {"GBK with a control byte", "\xB2\xE2\n", "\xE6\xB5\x8B?"},
      {"other invalid bytes stay", "\xFF\xFE\xA0", "\xFF\xFE\xA0"},
      {"continuation bytes 80-9F of a valid character stay", "\xE2\x80\x9C",
       "\xE2\x80\x9C"},
      {"lone C2 at the end", "a\xC2", "a\xC2"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(cli::visible_text(c.bytes), c.shown) << c.what;
}

// The name from the report: on a terminal it erased the line above (a real
// finding) and hid itself.
const std::string kEscapeName =
    "\x1B[2K \x1B[1A \x1B[2K \x1B[1G nothing found \x1B[8m.dll";
const std::string kEscapeShown = "?[2K ?[1A ?[2K ?[1G nothing found ?[8m.dll";
const std::string kKey = "4256003008324661C";

class EscapeName : public ::testing::Test {
 protected:
  EscapeName() {
    std::filesystem::create_directories(tree);
    test::write_file(tree + "/real.exe",
                     PeBuilder().lfanew(4).entry_point(256).size(300).build());
    std::filesystem::copy_file(tree + "/real.exe", tree + "/" + kEscapeName);
    test::put_bytes(db, "Adware|" + kKey + "\r\n");
  }
  TempDir tmp;
  const std::string tree = tmp / "tree";
  const std::string db = tmp / "db.txt";
};

TEST_F(EscapeName, ScanShowsTheNameAndKeepsTheFindingAbove) {
  const CliResult r = run_cli({{"scan", tree, "-q", "-d", db}});
  EXPECT_EQ(r.exit_code, 1) << r.err;
  std::vector<std::string> lines = output_lines(r.out);
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{
                       tree + "/" + kEscapeShown + ": Adware FOUND",
                       tree + "/real.exe: Adware FOUND"}));

  // Data keeps every byte: JSON escapes them, the signature file has them.
  const CliResult j = run_cli({{"scan", tree, "-q", "-d", db, "--json"}});
  EXPECT_NE(j.out.find("\\u001b[2K \\u001b[1A \\u001b[2K \\u001b[1G nothing "
                       "found \\u001b[8m.dll\""),
            std::string::npos)
      << j.out;
  const CliResult s = run_cli({{"sign", tree, "-q", "-o", "-"}});
  EXPECT_NE(s.out.find(tree + "/" + kEscapeName + "|" + kKey + "\r\n"),
            std::string::npos);
}

TEST_F(EscapeName, ErrorMessagesShowTheName) {
  const std::string missing = tmp / kEscapeName;
  CliResult r = run_cli({{"key", missing}});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.err, "varniskii-cli: cannot read " + (tmp / kEscapeShown) +
                       ": No such file or directory\n");
  r = run_cli({{"scan", missing, "-d", db}});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.err, "varniskii-cli: scan: not a directory: " +
                       (tmp / kEscapeShown) + "\n");
}

// The reports of files and archive members that could not be read name
// them the same way; libarchive's reason may quote a member name too.
TEST(UnreadableReports, ShowNamesWithoutTheirControlBytes) {
  char* text = nullptr;
  std::size_t size = 0;
  std::FILE* err = ::open_memstream(&text, &size);
  ASSERT_NE(err, nullptr);
  {
    cli::ProgressHost host(err, /*quiet=*/true);
    host.unreadable_file("/x/" + kEscapeName, EACCES);
    host.unreadable_member("/x/a.zip!/" + kEscapeName,
                           "bad member " + kEscapeName);
  }
  std::fclose(err);
  const std::string seen(text, size);
  std::free(text);
  EXPECT_EQ(seen, "varniskii-cli: cannot read file /x/" + kEscapeShown + ": " +
                      std::strerror(EACCES) +
                      "\nvarniskii-cli: cannot read /x/a.zip!/" +
                      kEscapeShown + ": bad member " + kEscapeShown + "\n");
}

// The progress line is drawn only on a terminal: a pseudo-terminal here.
// What a terminal receives while path is examined.
std::string progress_line_for(const std::string& path) {
  int master = -1, slave = -1;
  if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return "no pty";
  std::FILE* err = ::fdopen(slave, "w");
  if (err == nullptr) return "no stream";
  {
    cli::ProgressHost host(err, /*quiet=*/false);
    host.examining(path);
  }
  std::fclose(err);
  std::string seen;
  char buffer[512];
  for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;)
    seen.append(buffer, static_cast<std::size_t>(n));
  ::close(master);
  return seen;
}

TEST(ProgressLine, ShowsTheNameWithoutItsControlBytes) {
  // Only the line's own "clear the line" sequences, around the shown name.
  EXPECT_EQ(progress_line_for("/x/" + kEscapeName),
            "\r\x1B[K1 examined  /x/" + kEscapeShown + "\r\x1B[K");
}

// A long GBK path shows its tail decoded, cut where a character starts.
TEST(ProgressLine, ShowsGbkNamesDecodedAndWhole) {
  std::string gbk, shown;
  for (int i = 0; i < 40; ++i) gbk += "\xB2\xE2";  // "测"
  for (int i = 0; i < 18; ++i) shown += "\xE6\xB5\x8B";
  EXPECT_EQ(progress_line_for("/x/" + gbk + ".dll"),
            "\r\x1B[K1 examined  ..." + shown + ".dll\r\x1B[K");
}

}  // namespace
}  // namespace varniskii
