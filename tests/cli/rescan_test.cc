// A rescan of an unchanged, settled tree takes every outcome from the key
// cache and writes the same bytes: on every system the program is built
// for (under Wine too, where the cache keys files by volume and file id).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/cli/cli_runner.h"
#include "tests/core/pe_builder.h"
#include "tests/core/test_files.h"

namespace varniskii {
namespace {

using test::CliResult;
using test::TempDir;

TEST(Rescan, UnchangedFilesComeFromTheCache) {
  TempDir tmp;
  const std::string tree = tmp / "tree";
  const std::string cache = tmp / "cache/keys";
  std::filesystem::create_directories(tree + "/sub");
  test::write_file(tree + "/a.exe", test::small_pe(1));
  test::write_file(tree + "/sub/b.dll", test::small_pe(2));
  test::put_bytes(tree + "/sub/c.txt", std::string(1000, 'c'));
  // Only files older than the scan by two seconds are kept.
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  const CliResult plain =
      test::run_cli({{"sign", tree, "-o", "-", "--no-cache"}});
  ASSERT_EQ(plain.exit_code, 0) << plain.err;
  std::string first_err;
  for (const char* run : {"first", "rescan"}) {
    SCOPED_TRACE(run);
    const CliResult r =
        test::run_cli({{"sign", tree, "-o", "-", "--cache", cache}});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, plain.out);
    if (first_err.empty()) {
      first_err = r.err;
      EXPECT_NE(r.err.find(", 0 from the cache"), std::string::npos) << r.err;
    } else {
      EXPECT_NE(r.err.find(", 3 from the cache"), std::string::npos) << r.err;
    }
  }
}

}  // namespace
}  // namespace varniskii
