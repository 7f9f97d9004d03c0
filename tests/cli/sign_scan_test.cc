// varniskii-cli sign and scan, run as the real program on small trees.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/text_encoding.h"
#include "tests/cli/cli_runner.h"
#include "tests/core/pe_builder.h"
#include "tests/core/test_files.h"

namespace varniskii {
namespace {

using test::CliResult;
using test::CliRun;
using test::names_in;
using test::output_lines;
using test::PeBuilder;
using test::put_bytes;
using test::read_bytes;
using test::run_cli;
using test::TempDir;
using test::write_file;
using namespace std::string_literals;

// Header block at offset 4, no sections: the key is "4", the entry offset,
// "0", "0", the size, then the CRC-32 from the entry offset on.
std::vector<std::uint8_t> tiny_pe(std::uint32_t entry, std::size_t size) {
  return PeBuilder().lfanew(4).entry_point(entry).size(size).build();
}
// 300 bytes, entry 256: 44 zero bytes, CRC 8324661C.
const std::string kKeyA = "4256003008324661C";
// 1000 bytes, entry 260, "VARNISKII" then zeros to the end: CRC ED599804.
const std::string kKeyB = "4260001000ED599804";

#ifdef _WIN32
const std::string kProgramName = "varniskii-cli.exe";
#else
const std::string kProgramName = "varniskii-cli";
#endif

// Folder tree: a.exe, then sub/b.exe (a folder's files come before its
// subfolders, so the order is fixed), beside files that give no line.
class SignScan : public ::testing::Test {
 protected:
  SignScan() {
    std::filesystem::create_directories(tree / "sub");
    // Named as the walk names them.
    a = write_file(test::walked_path(tree.path(), "a.exe"), tiny_pe(256, 300));
    b = write_file(
        test::walked_path(tree.path(), "sub/b.exe"),
        PeBuilder()
            .lfanew(4)
            .entry_point(260)
            .bytes_at(260, {'V', 'A', 'R', 'N', 'I', 'S', 'K', 'I', 'I'})
            .size(1000)
            .build());
    write_file(tree / "setup", tiny_pe(256, 300));  // no dot: not examined
    put_bytes(tree / "notes.txt", "not a PE file");
  }
  std::string signatures() const {
    return a + "|" + kKeyA + "\r\n" + b + "|" + kKeyB + "\r\n";
  }
  std::string database(const std::string& name, const std::string& bytes) {
    const std::string path = files / name;
    put_bytes(path, bytes);
    return path;
  }
  // A copy of the program in a folder of its own: its program directory.
  std::string program_copy() {
    std::filesystem::create_directories(files / "bin");
    const std::string copy = test::walked_path(files.path(), "bin/" + kProgramName);
    std::filesystem::copy_file(VARNISKII_CLI, test::fs_path(copy));
    std::filesystem::permissions(test::fs_path(copy), std::filesystem::perms::owner_all);
    return copy;
  }

  TempDir tree;
  TempDir files;
  std::string a, b;
};

TEST_F(SignScan, SignWritesTheSignatureFile) {
  const std::string out = files / "out.txt";
  const CliResult r = run_cli({{"sign", tree.path(), "-o", out}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(read_bytes(out), signatures());
}

TEST_F(SignScan, SignToStandardOutput) {
  const CliResult r = run_cli({{"sign", tree.path(), "-o", "-"}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, signatures());
  EXPECT_EQ(names_in(files.path()), std::vector<std::string>{});
}

TEST_F(SignScan, SignReplacesAnEarlierFile) {
  const std::string out = database("out.txt",
                                   "an earlier file, longer than the new one, "
                                   "so leftovers would show\r\n");
  ASSERT_EQ(run_cli({{"sign", tree.path(), "-o", out}}).exit_code, 0);
  EXPECT_EQ(read_bytes(out), signatures());
}

TEST_F(SignScan, SignWritesBesideTheProgramByDefault) {
  const std::string program = program_copy();
  TempDir elsewhere;
  const CliResult r =
      run_cli({{"sign", tree.path()}, program, elsewhere.path()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(read_bytes(files / "bin/newgraysoft.txt"), signatures());
  EXPECT_EQ(names_in(elsewhere.path()), std::vector<std::string>{});
}

TEST_F(SignScan, SignIntoAMissingFolderFails) {
  const CliResult r =
      run_cli({{"sign", tree.path(), "-o", files / "missing/out.txt"}});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err, "");
  EXPECT_EQ(names_in(files.path()), std::vector<std::string>{});
}

#ifndef _WIN32  // needs a file-size limit, which Windows lacks
TEST_F(SignScan, FailedSaveKeepsTheEarlierFileWhole) {
  // Enough lines that the file cannot be written under the size limit.
  for (int i = 0; i < 40; ++i)
    write_file(tree / ("copy" + std::to_string(i) + ".exe"), tiny_pe(256, 300));
  const std::string earlier = "Earlier|" + kKeyA + "\r\n";
  const std::string out = database("newgraysoft.txt", earlier);
  CliRun r{{"sign", tree.path(), "-o", out}};
  r.file_size_limit = 1024;
  const CliResult result = run_cli(r);
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_NE(result.err.find(out), std::string::npos) << result.err;
  EXPECT_EQ(read_bytes(out), earlier);
  EXPECT_EQ(names_in(files.path()),
            std::vector<std::string>{"newgraysoft.txt"});
}

#endif

#ifdef _WIN32
// Under code page 936, 東 is 96 7C: a name or a path holding it puts the
// byte "|" into the line. Every line sign writes, with paths or with a
// name, and every line db merge --name writes, matches its own file.
TEST_F(SignScan, LinesWithGbkBarBytesMatchTheirOwnFiles) {
  if (::GetACP() != 936) GTEST_SKIP() << "ANSI code page " << ::GetACP();
  const std::string east = "\xE6\x9D\xB1\xE6\x96\xB9";  // 東方
  const std::string name = east + "\xE8\xBC\xB8\xE5\x85\xA5\xE6\xB3\x95";  // 輸入法
  std::filesystem::create_directories(test::fs_path(tree / east));
  write_file(test::walked_path(tree.path(), east + "/c.exe"), tiny_pe(256, 400));
  const std::string with_paths = files / "paths.txt";
  const std::string with_name = files / "named.txt";
  const std::string merged = files / "merged.txt";
  ASSERT_EQ(run_cli({{"sign", tree.path(), "-o", with_paths}}).exit_code, 0);
  ASSERT_EQ(run_cli({{"sign", tree.path(), "-o", with_name, "--name", name}}).exit_code, 0);
  const CliResult m = run_cli({{"db", "merge", "--name", name, merged, with_paths}});
  ASSERT_EQ(m.exit_code, 0) << m.err;
  // One encoding for a name, whichever command wrote it.
  const std::string gbk_name = "\x96\x7C\xB7\xBD\xDD\x94\xC8\xEB\xB7\xA8";
  EXPECT_EQ(read_bytes(merged).rfind(gbk_name + "|", 0), 0u);
  EXPECT_EQ(read_bytes(with_name).rfind(gbk_name + "|", 0), 0u);
  for (const std::string& db : {with_paths, with_name, merged}) {
    SCOPED_TRACE(db);
    const CliResult r = run_cli({{"scan", tree.path(), "-d", db}});
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_EQ(output_lines(r.out).size(), 3u) << r.out;
  }
}

// "C:" alone is the drive's current folder: the walk lists that folder and
// names its files by their full paths.
TEST_F(SignScan, DriveRelativeFolderIsTheDrivesCurrentFolder) {
  ASSERT_EQ(tree.path()[1], ':');
  CliRun run{{"sign", tree.path().substr(0, 2), "-o", "-"}};
  run.cwd = tree.path();
  const CliResult r = run_cli(run);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, signatures());
}

// A path code page 936 cannot hold (Thai ก) is written with "?": the line
// names no file, and sign says so, by path and in its count.
TEST_F(SignScan, SaysWhichLinesNameNoFile) {
  if (::GetACP() != 936) GTEST_SKIP() << "ANSI code page " << ::GetACP();
  const std::string thai = test::walked_path(tree.path(), "\xE0\xB8\x81.exe");
  write_file(thai, tiny_pe(256, 400));
  const std::string out = files / "out.txt";
  const CliResult r = run_cli({{"sign", tree.path(), "-o", out}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find(thai + ": the ANSI code page cannot hold this path"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("; 1 lines name no file"), std::string::npos) << r.err;
  EXPECT_EQ(output_lines(read_bytes(out), "\r\n").size(), 3u);
}
#endif

TEST_F(SignScan, NothingCollectedLeavesAnEarlierFileAlone) {
  TempDir empty;
  put_bytes(empty / "readme.txt", "no PE files here");
  const std::string earlier = "Earlier|" + kKeyA + "\r\n";
  const std::string out = database("out.txt", earlier);
  const CliResult r = run_cli({{"sign", empty.path(), "-o", out}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(read_bytes(out), earlier);
}

TEST_F(SignScan, ScanPrintsOneLinePerMatch) {
  // a.exe matches the first of two lines with its key; b.exe matches a
  // name given in GBK, which the text output shows as its text ("灰色").
  const std::string db =
      database("graysoft.txt",
               "Adware.One|" + kKeyA + "\r\nAdware.Two|" + kKeyA +
                   "\r\nUnrelated|1234\r\n\xBB\xD2\xC9\xAB|" + kKeyB + "\r\n");
  const CliResult r = run_cli({{"scan", tree.path(), "-d", db}});
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_EQ(r.out,
            a + ": Adware.One FOUND\n" + b + ": \xE7\x81\xB0\xE8\x89\xB2 FOUND\n");
}

// A database's names read in one encoding for the whole file. 小说 in GBK
// (D0 A1 CB B5) is also valid UTF-8 ("С˵"): a line that is no UTF-8
// anywhere in the file, even after the last match, makes it GBK; alone,
// those bytes are UTF-8. --json keeps the bytes and adds the reading.
TEST_F(SignScan, NamesReadInTheirWholeFilesEncoding) {
#ifdef _WIN32
  if (::GetACP() != 936) GTEST_SKIP() << "ANSI code page " << ::GetACP();
#endif
  const std::string novel = "\xD0\xA1\xCB\xB5";
  const std::string gray = "\xBB\xD2\xC9\xAB";
  const std::string novel_text = "\xE5\xB0\x8F\xE8\xAF\xB4";  // 小说
  const std::string gray_text = "\xE7\x81\xB0\xE8\x89\xB2";   // 灰色
  const struct {
    const char* what;
    std::string bytes;
    std::string out;
    std::string json_name;  // the first row's "name" and what follows "key"
  } cases[] = {
      {"GBK line after the matches",
       novel + "|" + kKeyA + "\r\nTwo|" + kKeyB + "\r\n" + gray + "|1234\r\n",
       a + ": " + novel_text + " FOUND\n" + b + ": Two FOUND\n",
       "\"name\":\"" + novel + "\",\"key\":\"" + kKeyA +
           "\",\"name_text\":\"" + novel_text + "\"}"},
      {"GBK line before the match",
       gray + "|" + kKeyB + "\r\n" + novel + "|" + kKeyA + "\r\n",
       a + ": " + novel_text + " FOUND\n" + b + ": " + gray_text + " FOUND\n",
       "\"name\":\"" + novel + "\",\"key\":\"" + kKeyA +
           "\",\"name_text\":\"" + novel_text + "\"}"},
      {"UTF-8 throughout", novel + "|" + kKeyA + "\r\n" + gray_text + "|1234\r\n",
       a + ": " + novel + " FOUND\n",
       "\"name\":\"" + novel + "\",\"key\":\"" + kKeyA + "\"}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string db = database("graysoft.txt", c.bytes);
    CliResult r = run_cli({{"scan", tree.path(), "-q", "-d", db}});
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_EQ(r.out, c.out);
    r = run_cli({{"scan", tree.path(), "-q", "--json", "-d", db}});
    EXPECT_NE(r.out.find(c.json_name), std::string::npos) << r.out;
  }
}

#ifndef _WIN32  // /bin/sh, /dev/stdin and nonblocking FIFOs are POSIX's
// A database may come through a pipe (-d /dev/stdin, -d <(...)): it is
// opened without blocking, but must then be read waiting for its data.
TEST_F(SignScan, DatabaseFromAPipeIsReadWhole) {
  const std::string db =
      database("graysoft.txt", "Adware.One|" + kKeyA + "\r\n");
  const std::string script = "sleep 0.3; cat '" + db + "'";
  const std::string call = "(" + script + ") | " + test::program_in_shell() +
                           " scan '" + tree.path() + "' -q -d /dev/stdin";
  const CliResult r = run_cli({{"-c", call}, "/bin/sh"});
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_EQ(r.out, a + ": Adware.One FOUND\n");
}

// A named FIFO whose writer comes later: the scan waits for it, as sign
// -o FIFO waits for its reader, and reads what it writes. The writer
// opens without blocking, so a scan that has gone makes it fail, not hang;
// it tries again until the scan has the FIFO open, as a slow start (a
// loaded machine, an emulator) may not have reached it yet.
TEST_F(SignScan, DatabaseFromAFifoWaitsForItsWriter) {
  const std::string fifo = files / "graysoft.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string lines = "Adware.One|" + kKeyA + "\r\n";
  bool written = false;
  std::atomic<bool> scan_ended{false};
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int fd = -1;
    while ((fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK)) < 0 &&
           errno == ENXIO && !scan_ended)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (fd < 0) return;
    written = ::write(fd, lines.data(), lines.size()) ==
              static_cast<ssize_t>(lines.size());
    ::close(fd);
  });
  const CliResult r = run_cli({{"scan", tree.path(), "-q", "-d", fifo}});
  scan_ended = true;
  writer.join();
  EXPECT_TRUE(written) << "the scan was gone before the writer came";
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_EQ(r.out, a + ": Adware.One FOUND\n");
}

#endif

TEST_F(SignScan, ScanWithoutMatchesExitsZero) {
  const std::string db = database(
      "graysoft.txt", "Blank|" + kKeyA + " \r\nLower|4256003008324661c\r\n");
  const CliResult r = run_cli({{"scan", tree.path(), "-d", db}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "");
}

TEST_F(SignScan, SeveralDatabasesAreReadInOrder) {
  const std::string one = database("one.txt", "First|" + kKeyA + "\r\n");
  const std::string two = database(
      "two.txt", "Second|" + kKeyA + "\r\nOnlyInTwo|" + kKeyB + "\r\n");
  CliResult r = run_cli({{"scan", tree.path(), "-d", one, "--db", two}});
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_EQ(r.out, a + ": First FOUND\n" + b + ": OnlyInTwo FOUND\n");
  r = run_cli({{"scan", tree.path(), "--db", two, "-d", one}});
  EXPECT_EQ(r.out, a + ": Second FOUND\n" + b + ": OnlyInTwo FOUND\n");
}

TEST_F(SignScan, DefaultDatabaseIsBesideTheProgram) {
  const std::string program = program_copy();
  TempDir elsewhere;
  put_bytes(elsewhere / "graysoft.txt", "WrongPlace|" + kKeyA + "\r\n");
  // Missing there: no database at all is an error, said even with -q,
  // and nothing is walked.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"scan", tree.path()},
        std::vector<std::string>{"scan", tree.path(), "-q"}}) {
    const CliResult r = run_cli({args, program, elsewhere.path()});
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "varniskii-cli: scan: no database: cannot read " +
                         test::walked_path(files.path(), "bin/graysoft.txt") + ": " + std::strerror(ENOENT) +
                         " (give one with -d FILE)\n");
  }
  CliResult r;
  put_bytes(files / "bin/graysoft.txt", "Beside|" + kKeyA + "\r\n");
  r = run_cli({{"scan", tree.path()}, program, elsewhere.path()});
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_EQ(r.out, a + ": Beside FOUND\n");
}

TEST_F(SignScan, ErrorsAndWrongCallsExitTwo) {
  const std::string db = database("graysoft.txt", "One|" + kKeyA + "\r\n");
  const std::string missing = files / "missing";
  const std::vector<std::vector<std::string>> calls = {
      {"scan", missing, "-d", db},
      {"scan", tree.path(), "-d", missing},
      {"scan", tree.path(), "-d", db, "-d", missing},
      {"scan", a, "-d", db},  // a file, not a folder
      {"scan", tree.path(), "-d", files.path()},
      {"scan"},
      {"scan", tree.path(), tree.path(), "-d", db},
      {"scan", tree.path(), "--bogus", "-d", db},
      {"scan", tree.path(), "-d"},
      {"scan", tree.path(), "-o", db},
      {"sign"},
      {"sign", missing, "-o", "-"},
      {"sign", tree.path(), "--json", "-o", "-"},
      {"sign", tree.path(), "--archives", "--io", "uring", "-o", "-"},
#if !VARNISKII_ARCHIVES
      // A build without libarchive: a walk that skipped archives would pass
      // for one that looked into them.
      {"sign", tree.path(), "--archives", "-o", "-"},
      {"scan", tree.path(), "-d", db, "--archives"},
#endif
      {"frobnicate", tree.path()},
      {},
  };
  for (const auto& call : calls) {
    std::string shown;
    for (const auto& word : call) shown += word + " ";
    const CliResult r = run_cli({call});
    EXPECT_EQ(r.exit_code, 2) << shown;
    EXPECT_EQ(r.out, "") << shown;
    EXPECT_NE(r.err, "") << shown;
  }
}

#ifndef _WIN32  // only POSIX names are bytes: Windows cannot spell these
// Every path and name comes back exactly, so a script can open what it is
// told; a name that reads as GBK also has that reading beside it.
TEST_F(SignScan, JsonLinesAreValidTextWhateverTheBytes) {
  // GBK names ("灰", and "厸", whose bytes 85 9B look like C1 controls),
  // and one that is no text at all.
  write_file(tree / "sub/\xBB\xD2.exe", tiny_pe(256, 300));
  write_file(tree / "sub/raw\x85\x9B.dll", tiny_pe(256, 300));
  write_file(tree / "sub/\xFF\xFE.exe", tiny_pe(256, 300));
  std::filesystem::remove(tree / "sub/b.exe");
  const std::string db = database(
      "graysoft.txt", "\xBB\xD2\xC9\xAB \"quoted\" \\ |" + kKeyA + "\r\n");
  const CliResult r = run_cli({{"scan", tree.path(), "-d", db, "--json"}});
  EXPECT_EQ(r.exit_code, 1) << r.err;

  std::vector<std::string> lines;
  std::size_t at = 0;
  for (std::size_t nl; (nl = r.out.find('\n', at)) != std::string::npos;
       at = nl + 1)
    lines.push_back(r.out.substr(at, nl - at));
  EXPECT_EQ(at, r.out.size()) << "last line not ended";
  ASSERT_EQ(lines.size(), 5u) << r.out;

  // The name's bytes (BB D2 are no UTF-8, C9 AB happen to be "ɫ"), quote
  // and backslash escaped, then its reading ("灰色") at the end of the row.
  const std::string name =
      "\"name\":\"\\udcbb\\udcd2\xC9\xAB \\\"quoted\\\" \\\\ \"";
  const std::string key = "\"key\":\"" + kKeyA + "\"";
  const std::string name_text =
      "\"name_text\":\"\xE7\x81\xB0\xE8\x89\xB2 \\\"quoted\\\" \\\\ \"}";
  const std::string sub = tree.path() + "/sub/";
  std::vector<std::string> rows(lines.begin(), lines.end() - 1);
  std::vector<std::string> expected = {
      "{\"path\":\"" + a + "\"," + name + "," + key + "," + name_text,
      "{\"path\":\"" + sub + "\\udcbb\\udcd2.exe\"," + name + "," + key +
          ",\"path_text\":\"" + sub + "\xE7\x81\xB0.exe\"," + name_text,
      "{\"path\":\"" + sub + "raw\\udc85\\udc9b.dll\"," + name + "," + key +
          ",\"path_text\":\"" + sub + "raw\xE5\x8E\xB8.dll\"," + name_text,
      // Bytes that are neither UTF-8 nor GBK: no reading.
      "{\"path\":\"" + sub + "\\udcff\\udcfe.exe\"," + name + "," + key +
          "," + name_text,
  };
  // The files in "sub" come in the file system's order.
  std::sort(rows.begin(), rows.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(rows, expected);
  EXPECT_EQ(lines.back().rfind("{\"summary\":{", 0), 0u) << lines.back();
  EXPECT_NE(lines.back().find("\"matches\":4"), std::string::npos)
      << lines.back();
  EXPECT_EQ(lines.back().back(), '}');
  for (const auto& line : lines) EXPECT_TRUE(is_valid_utf8(line)) << line;
}

#endif

TEST_F(SignScan, QuietSilencesTheSummaryButNotErrors) {
  const std::string db = database("graysoft.txt", "One|" + kKeyA + "\r\n");
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  const std::vector<Case> cases = {
      {{"scan", tree.path(), "-d", db}, 1},
      {{"scan", tree.path(), "-d", db, "--json"}, 1},
      {{"sign", tree.path(), "-o", files / "out.txt"}, 0},
      {{"scan", tree.path(), "-d", files / "missing.txt"}, 2},
  };
  for (Case c : cases) {
    const std::string shown = c.args[0] + " " + c.args.back();
    CliResult r = run_cli({c.args});
    EXPECT_EQ(r.exit_code, c.status) << shown;
    EXPECT_NE(r.err, "") << shown;
    for (const char* quiet : {"--quiet", "-q"}) {
      std::vector<std::string> args = c.args;
      args.push_back(quiet);
      r = run_cli({args});
      EXPECT_EQ(r.exit_code, c.status) << shown << " " << quiet;
      EXPECT_EQ(r.err.empty(), c.status != 2) << shown << " " << quiet;
    }
  }
}

TEST_F(SignScan, ScanSummaryCountsWhatWasDone) {
  const std::string db = database("graysoft.txt", "One|" + kKeyA + "\r\n");
  const CliResult r = run_cli({{"scan", tree.path(), "-d", db}});
  EXPECT_EQ(r.exit_code, 1);
  // a.exe, b.exe and notes.txt examined; two PE files; one match.
  EXPECT_NE(r.err.find("3 entries examined"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("2 PE files fingerprinted"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("1 matches"), std::string::npos) << r.err;
}

#ifndef _WIN32  // locks files with permissions and another user
// Files and folders that cannot be read: each is named on standard error
// (even with -q), counted in the summary, and makes the exit status 2
// unless grayware was found, which wins. As root permissions stop nothing,
// so the program then runs as an unprivileged user.
class Unreadable : public SignScan {
 protected:
  Unreadable() {
    // The unprivileged user must reach the trees and the program.
    for (const TempDir* dir : {&tree, &files})
      ::chmod(dir->path().c_str(), 0755);
    std::filesystem::create_directories(files / "anyone");
    program = files / "anyone/varniskii-cli";
    std::filesystem::copy_file(VARNISKII_CLI, program);
    ::chmod(program.c_str(), 0755);
    db_a = database("a.txt", "Gray|" + kKeyA + "\r\n");
    db_none = database("none.txt", "Other|1234\r\n");
  }
  // Takes away every permission from path; false when the user the
  // program runs as could still read it.
  bool lock(const std::string& path) {
    locked_.push_back(path);
    if (::chmod(path.c_str(), 0) != 0) return false;
    return ::geteuid() == 0 ? test::unprivileged_uid() != static_cast<uid_t>(-1)
                            : ::access(path.c_str(), R_OK) != 0;
  }
  ~Unreadable() override {
    for (const std::string& path : locked_) ::chmod(path.c_str(), 0755);
  }
  CliResult run(std::vector<std::string> args) {
    CliRun r{std::move(args), program};
    r.uid = test::unprivileged_uid();
    return run_cli(r);
  }

  std::string program, db_a, db_none;
  std::vector<std::string> locked_;
};

TEST_F(Unreadable, LockedFileIsNamedCountedAndFailsTheRun) {
  const std::string locked = write_file(tree / "locked.dll", tiny_pe(256, 300));
  if (!lock(locked)) GTEST_SKIP() << "a mode 000 file is readable here";
  const std::string named = "varniskii-cli: cannot read file " + locked +
                            ": " + std::strerror(EACCES) + "\n";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
  };
  const std::vector<Case> cases = {
      {{"sign", tree.path(), "-o", "-", "-q"}, 2, signatures()},
      {{"scan", tree.path(), "-d", db_none, "-q"}, 2, ""},
      {{"scan", tree.path(), "-d", db_a, "-q"}, 1, a + ": Gray FOUND\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[3]);
    const CliResult r = run(c.args);
    EXPECT_EQ(r.exit_code, c.status) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, named);
  }
  // Counted apart from the directories, in text and JSON.
  CliResult r = run({"sign", tree.path(), "-o", "-"});
  EXPECT_NE(r.err.find("4 entries examined, 2 PE files fingerprinted, "
                       "1 unreadable files, 0 unreadable directories, "
                       "0 links not followed"),
            std::string::npos)
      << r.err;
  r = run({"scan", tree.path(), "-d", db_none, "--json"});
  EXPECT_NE(r.out.find("\"unreadable_files\":1,\"unreadable_directories\":0,"),
            std::string::npos)
      << r.out;
}

// A file the walk could never have keyed (under 300 bytes, as the listing
// shows without opening it) is no loss when it cannot be read, whichever
// way files are read.
TEST_F(Unreadable, LockedFileTooSmallToBeKeyedIsPassedOver) {
  const std::string small = tree / "small.txt";
  put_bytes(small, "secret");
  const std::string almost = write_file(tree / "almost.dll", tiny_pe(256, 299));
  if (!lock(small) || !lock(almost))
    GTEST_SKIP() << "a mode 000 file is readable here";
  const std::vector<std::vector<std::string>> ways = {
      {"--io", "sync"},
      {"--io", "auto"},  // io_uring where it runs
#if VARNISKII_ARCHIVES
      {"--archives"},
#endif
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.back());
    std::vector<std::string> args = {"sign", tree.path(), "-o", "-"};
    args.insert(args.end(), way.begin(), way.end());
    const CliResult r = run(args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, signatures());
    EXPECT_EQ(r.err.find("cannot read"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("0 unreadable files"), std::string::npos) << r.err;
  }
}

TEST_F(Unreadable, LockedFolderIsNamedCountedAndFailsTheRun) {
  for (const bool chosen : {false, true}) {
    SCOPED_TRACE(chosen ? "the chosen folder" : "a subfolder");
    const std::string folder = chosen ? tree.path() : tree / "sub";
    if (!lock(folder)) GTEST_SKIP() << "a mode 000 folder is readable here";
    const std::string named = "varniskii-cli: cannot read directory " +
                              folder + "/: " + std::strerror(EACCES) + "\n";
    CliResult r = run({"sign", tree.path(), "-o", "-", "-q"});
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_EQ(r.out, chosen ? "" : a + "|" + kKeyA + "\r\n");
    EXPECT_EQ(r.err, named);
    r = run({"scan", tree.path(), "-d", db_none});
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_EQ(r.err.rfind(named, 0), 0u) << r.err;
    EXPECT_NE(r.err.find("0 unreadable files, 1 unreadable directories"),
              std::string::npos)
        << r.err;
    ::chmod(folder.c_str(), 0755);
  }
}

// A program in a folder its user cannot write (as installed in /usr/bin)
// keeps its files in $XDG_DATA_HOME/varniskii/, made by the first sign and
// named in the summary; a graysoft.txt beside the program still wins, and
// then both files stay there, so sign cannot write.
TEST_F(Unreadable, ReadOnlyProgramFolderUsesTheDataFolder) {
  std::filesystem::create_directories(files / "installed");
  const std::string installed = files / "installed/varniskii-cli";
  std::filesystem::copy_file(VARNISKII_CLI, installed);
  ::chmod(installed.c_str(), 0755);
  const std::string folder = files / "installed";
  ::chmod(folder.c_str(), 0555);
  locked_.push_back(folder);  // made writable again afterwards
  if (::geteuid() == 0 ? test::unprivileged_uid() == static_cast<uid_t>(-1)
                       : ::access(folder.c_str(), W_OK) == 0)
    GTEST_SKIP() << "the program's folder stays writable here";
  TempDir data_home;
  ::chmod(data_home.path().c_str(), 0777);
  ::setenv("XDG_DATA_HOME", data_home.path().c_str(), 1);
  program = installed;
  const std::string data = data_home / "varniskii/";

  CliResult r = run({"sign", tree.path()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(read_bytes(data + "newgraysoft.txt"), signatures());
  EXPECT_NE(r.err.find("written to " + data + "newgraysoft.txt"),
            std::string::npos) << r.err;

  r = run({"scan", tree.path(), "-q"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.err, "varniskii-cli: scan: no database: cannot read " + data +
                       "graysoft.txt: " + std::strerror(ENOENT) +
                       " (give one with -d FILE)\n");
  put_bytes(data + "graysoft.txt", "Gray|" + kKeyA + "\r\n");
  r = run({"scan", tree.path(), "-q"});
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_EQ(r.out, a + ": Gray FOUND\n");

  ::chmod(folder.c_str(), 0755);
  put_bytes(folder + "/graysoft.txt", "Beside|" + kKeyA + "\r\n");
  ::chmod(folder.c_str(), 0555);
  r = run({"scan", tree.path(), "-q"});
  EXPECT_EQ(r.out, a + ": Beside FOUND\n");
  r = run({"sign", tree.path(), "-q"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("cannot write " + folder + "/newgraysoft.txt"),
            std::string::npos) << r.err;
  ::unsetenv("XDG_DATA_HOME");
}
#endif

// A database kept on Linux: LF line ends, lines appended with echo, a mix,
// old Mac CRs, Notepad's UTF-8 byte-order mark. Each finds what the CR LF
// file finds.
TEST_F(SignScan, EveryKindOfLineEndFindsTheSameFiles) {
  const std::string crlf = "Adware.One|" + kKeyA + "\r\nAdware.Two|" + kKeyB + "\r\n";
  std::string lf = crlf;
  std::erase(lf, '\r');  // tr -d '\r'
  std::string cr = crlf;
  std::erase(cr, '\n');
  const std::vector<std::pair<std::string, std::string>> databases = {
      {"crlf", crlf},
      {"lf", lf},
      {"cr", cr},
      {"echo", "Adware.One|" + kKeyA + "\r\n" + "Adware.Two|" + kKeyB + "\n"},
      {"no end", "Adware.One|" + kKeyA + "\nAdware.Two|" + kKeyB},
      {"bom", "\xEF\xBB\xBF" + lf},
  };
  for (const auto& [what, bytes] : databases) {
    SCOPED_TRACE(what);
    const CliResult r =
        run_cli({{"scan", tree.path(), "-q", "-d", database("db.txt", bytes)}});
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_EQ(r.out, a + ": Adware.One FOUND\n" + b + ": Adware.Two FOUND\n");
  }
}

// A database none of whose lines holds a "|" is named on standard error,
// and only when that is known for the whole file: the reading goes on
// past the last key found until a line with a "|" shows up. When no
// database holds one, nothing could be found: exit 2 unless something
// was. -q silences neither.
TEST_F(SignScan, DatabaseWithoutABarIsNamed) {
  TempDir empty;
  const std::string good = "Adware.One|" + kKeyA + "\r\n";
  enum Said { kNothing, kWarned, kRefused };
  struct Case {
    const char* what;
    std::string bytes;
    bool walk_empty;
    const std::string* second;  // the bytes of a second database, if any
    std::string out;
    Said said;
  };
  const std::string none;
  const std::vector<Case> cases = {
      {"notes", "just notes\r\nmore notes\r\n", false, nullptr, "", kRefused},
      {"notes, nothing collected", "just notes\r\n", true, nullptr, "", kRefused},
      {"empty", "", false, nullptr, "", kRefused},
      {"UTF-16 without its mark", "O\0n\0e\0|\0004\0\r\0\n\0"s, false,
       nullptr, "", kRefused},
      {"notes beside an empty one", "just notes\r\n", false, &none, "",
       kRefused},
      {"bare keys", kKeyA + "\r\n" + kKeyB + "\r\n", false, nullptr,
       a + ":  FOUND\n" + b + ":  FOUND\n", kWarned},
      {"bare keys, then a bar", kKeyA + "\r\n" + kKeyB + "\r\nName|1\r\n",
       false, nullptr, a + ":  FOUND\n" + b + ":  FOUND\n", kNothing},
      {"one bar, nothing collected", "Name|1\r\njust notes", true, nullptr, "",
       kNothing},
      {"notes beside a database", "just notes\r\n", false, &good,
       a + ": Adware.One FOUND\n", kWarned},
      {"empty beside a database", "", false, &good, a + ": Adware.One FOUND\n",
       kNothing},
  };
  for (const Case& c : cases) {
    const std::string db = database("db.txt", c.bytes);
    const std::string dir = c.walk_empty ? empty.path() : tree.path();
    std::vector<std::string> call{"scan", dir, "-d", db};
    if (c.second) call.insert(call.end(), {"-d", database("second.txt", *c.second)});
    const std::string warning = "varniskii-cli: no line of " + db +
                                " holds a '|'; it is probably not a "
                                "signature database\n";
    const std::string refusal =
        c.second ? "varniskii-cli: scan: no line of any database holds a "
                   "'|': none is a signature database\n"
                 : "varniskii-cli: scan: no line of " + db +
                       " holds a '|': it is not a signature database\n";
    for (const bool quiet : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (quiet ? ", -q" : ""));
      std::vector<std::string> args = call;
      if (quiet) args.push_back("-q");
      const CliResult r = run_cli({args});
      EXPECT_EQ(r.exit_code, !c.out.empty() ? 1 : c.said == kRefused ? 2 : 0)
          << r.err;
      EXPECT_EQ(r.out, c.out);
      EXPECT_EQ(r.err.find(warning) != std::string::npos, c.said == kWarned)
          << r.err;
      EXPECT_EQ(r.err.find(refusal) != std::string::npos, c.said == kRefused)
          << r.err;
      if (quiet)
        EXPECT_EQ(test::output_lines(r.err).size(), c.said == kNothing ? 0u : 1u)
            << r.err;
    }
  }
}

// A UTF-16 file (Notepad's "Unicode") is refused with advice, exit 2,
// before any walk: even where the walk would find nothing to match.
TEST_F(SignScan, Utf16DatabasesAreRefused) {
  const std::string program = program_copy();
  TempDir empty;
  const std::string le = database("le.txt", "\xFF\xFEO\0n\0e\0|\0"s);
  const std::string be = database("be.txt", "\xFE\xFF\0O\0n\0e\0|"s);
  put_bytes(files / "bin/graysoft.txt", "\xFF\xFE"s);
  const std::string advice = "UTF-16 database: save it as UTF-8 or ANSI";
  const std::vector<std::vector<std::string>> calls = {
      {"scan", tree.path(), "-d", le},
      {"scan", empty.path(), "-d", be},
      {"scan", tree.path(), "-d", database("ok.txt", "One|" + kKeyA), "-d", le},
      {"scan", tree.path()},  // graysoft.txt beside the program
      {"db", "check", be},
      {"db", "merge", files / "into.txt", le, "--name", "X"},
  };
  for (const auto& call : calls) {
    SCOPED_TRACE(call[0] + " " + call[1] + " " + call.back());
    const CliResult r = run_cli({call, program, files.path()});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(advice), std::string::npos) << r.err;
    // Refused before the walk: no summary of one.
    EXPECT_EQ(r.err.find("entries examined"), std::string::npos) << r.err;
  }
  EXPECT_FALSE(std::filesystem::exists(files / "into.txt"));
}

}  // namespace
}  // namespace varniskii
