// varniskii-cli key, run as a real process: one key per FILE in order,
// "0" for what is not a PE file, errors on stderr and in the exit status.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>

#include "core/win32_support.h"
#endif

#include <string>
#include <vector>

#include "tests/cli/cli_runner.h"
#include "tests/core/pe_builder.h"

namespace varniskii {
namespace {

using test::CliResult;
using test::CliRun;
using test::PeBuilder;
using test::run_cli;
using test::TempDir;

// Entry point 0x1010 maps to 528 through the one section; the last nine
// bytes are "123456789" (CRC CBF43926).
const char kPeKey[] = "128528512512537CBF43926";
std::vector<std::uint8_t> pe_image() {
  return PeBuilder()
      .section({0x200, 0x1000, 0x200, 0x200})
      .entry_point(0x1010)
      .bytes_at(528, {'1', '2', '3', '4', '5', '6', '7', '8', '9'})
      .size(537)
      .build();
}
// No section covers 0x5000, past the end of the 1024-byte file.
const char kOtherKey[] = "12820480512512102400000000";
std::vector<std::uint8_t> other_image() {
  return PeBuilder().section({0x200, 0x1000, 0x200, 0x200})
      .entry_point(0x5000).build();
}

int lines(const std::string& text) {
  int n = 0;
  for (char c : text) n += c == '\n';
  return n;
}

TEST(KeyCommand, PrintsOneKeyPerFileInOrder) {
  TempDir dir;
  const std::string pe = test::write_file(dir / "a.exe", pe_image());
  const std::string text = test::write_file(dir / "b.txt", {'h', 'i'});
  const std::string other = test::write_file(dir / "c.dll", other_image());

  const CliResult r = run_cli({{"key", other, text, pe, other}});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, std::string(kOtherKey) + "\n0\n" + kPeKey + "\n" +
                       kOtherKey + "\n");
  EXPECT_EQ(r.err, "");
}

// A file that cannot be keyed still gets its "0" line in place, and one
// stderr line naming it; the exit status reports the error.
TEST(KeyCommand, UnreadableFileKeepsItsPlace) {
  TempDir dir;
  const std::string pe = test::write_file(dir / "a.exe", pe_image());
  const std::string missing = dir / "missing.exe";
  const std::string folder = dir.path();
  for (const std::string& bad : {missing, folder}) {
    SCOPED_TRACE(bad);
    const CliResult r = run_cli({{"key", pe, bad, pe}});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.out, std::string(kPeKey) + "\n0\n" + kPeKey + "\n");
    EXPECT_EQ(lines(r.err), 1) << r.err;
    EXPECT_NE(r.err.find(bad), std::string::npos) << r.err;
  }
}

TEST(KeyCommand, HelpAndVersionGoToStdout) {
  const std::vector<std::vector<std::string>> calls = {
      {"--help"}, {"-h"}, {"key", "--help"}};
  for (const auto& args : calls) {
    SCOPED_TRACE(args.back());
    const CliResult r = run_cli({args});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out.rfind("Usage: varniskii-cli", 0), 0u) << r.out;
    EXPECT_EQ(r.err, "");
  }
  for (const char* flag : {"--version", "-V"}) {
    SCOPED_TRACE(flag);
    const CliResult r = run_cli({{flag}});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out.rfind("varniskii-cli ", 0), 0u) << r.out;
    EXPECT_EQ(lines(r.out), 1);
    EXPECT_EQ(r.err, "");
  }
}

// Wrong calls print one line on stderr and where help is, as GNU tools
// do (the whole help would bury that line), nothing on stdout, and exit 2.
TEST(KeyCommand, WrongCallsSayWhyAndWhereHelpIs) {
  TempDir dir;
  const std::string pe = test::write_file(dir / "a.exe", pe_image());
  const std::vector<std::vector<std::string>> calls = {
      {}, {"--bogus"}, {"frobnicate"}, {"key"}, {"key", "--bogus", pe}};
  for (const auto& args : calls) {
    SCOPED_TRACE(args.empty() ? "(no arguments)" : args.back());
    const CliResult r = run_cli({args});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("varniskii-cli: ", 0), 0u) << r.err;
    EXPECT_EQ(lines(r.err), 2) << r.err;
    const std::string try_help =
        "\nTry 'varniskii-cli --help' for more information.\n";
    EXPECT_EQ(r.err.substr(r.err.find('\n')), try_help) << r.err;
  }
}

#ifdef _WIN32
// A reserved name with an extension is a file in its folder, as sign
// keys it, never the device: relative and absolute, in either case.
TEST(KeyCommand, ReservedNamesAreFiles) {
  TempDir dir;
  const std::vector<std::string> names = {"NUL.dll", "com1.dll", "aux.exe"};
  for (const std::string& name : names) {
    // Renamed through the "\\?\" form, the one way to name such a file.
    const std::string made = test::write_file(dir / "made.tmp", pe_image());
    const std::wstring path = native_path(dir.path()) + L"\\" + wide_name(name);
      ASSERT_TRUE(::MoveFileW(native_path(made).c_str(), path.c_str())) << name;
  }
  CliRun run{{"key", "NUL.dll", "com1.dll", dir.path() + "\\aux.exe"}};
  run.cwd = dir.path();
  const CliResult r = run_cli(run);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, std::string(kPeKey) + "\n" + kPeKey + "\n" + kPeKey + "\n");
  // A device named as one is still the device: not a file, key "0".
  const CliResult device = run_cli({{"key", "\\\\.\\NUL"}});
  EXPECT_EQ(device.exit_code, 0) << device.err;
  EXPECT_EQ(device.out, "0\n");
  // Removed the same way: the folder's removal would open the devices.
  for (const std::string& name : names)
    ::DeleteFileW((native_path(dir.path()) + L"\\" + wide_name(name)).c_str());
}
#endif

}  // namespace
}  // namespace varniskii
