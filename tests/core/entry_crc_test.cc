/*
 * Checks the CRC text that entry_crc produces for a file's bytes from a given offset. Each case
 * writes a small file to a temporary folder, opens it, wraps the descriptor in an FdSource and
 * passes entry_crc that source, the offset, the file size and a buffer. One test compares the text
 * with known values, the other makes reads fail.
 */
#include "core/byte_source.h"
#include "core/entry_crc.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "core/file_io.h"
#include "tests/core/pe_builder.h"

namespace varniskii {
namespace {

using test::TempDir;

std::vector<std::uint8_t> bytes(const std::string& s) {
  return {s.begin(), s.end()};
}

// head, then n zero bytes, then tail.
std::vector<std::uint8_t> zeros_between(const std::string& head, std::size_t n,
                                        const std::string& tail) {
  std::vector<std::uint8_t> b = bytes(head);
  // The new size counts from the head: "ab" with n = 8192 gives 8194 bytes, so offset 2 lands on
  // the first zero.
  b.resize(b.size() + n, 0);
  b.insert(b.end(), tail.begin(), tail.end());
  return b;
}

// An offset at or past the end, or below zero, is no error: the call returns 0 and the text is
// that of an empty sum.
TEST(EntryCrc, SumsUpTo8192BytesFromTheEntryOffset) {
  const struct {
    const char* name;
    std::vector<std::uint8_t> file;
    std::int32_t offset;
    const char* text;
  } cases[] = {
      {"WholeFile", bytes("123456789"), 0, "CBF43926"},
      {"LastThreeBytes", bytes("xy123"), 2, "884863D2"},
      {"LeadingZerosKept", bytes("--ajy"), 2, "009F32B0"},
      // 8192 zero bytes are summed, the bytes after them are not.
      {"Exactly8192", zeros_between("", 8192, "tail"), 0, "D8F49994"},
      {"8192AfterOffset", zeros_between("ab", 8192, "x"), 2, "D8F49994"},
      {"8191ToEof", zeros_between("", 8191, ""), 0, "F6D83E8E"},
      {"OffsetAtEof", bytes("123456789"), 9, "00000000"},
      {"OffsetPastEof", bytes("123456789"), 100, "00000000"},
      {"NegativeOffset", bytes("123456789"), -1, "00000000"},
      {"MostNegativeOffset", bytes("123456789"), INT32_MIN, "00000000"},
      {"EmptyFile", bytes(""), 0, "00000000"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = test::write_file(dir / "f.bin", c.file);
    const Fd fd(::open(path.c_str(), O_RDONLY));
    ASSERT_TRUE(fd.ok());
    // Declared inside the loop, so no case sees bytes an earlier one read.
    CrcBuffer buffer;
    FdSource source(fd.get());
    std::string text;
    EXPECT_EQ(entry_crc(source, c.offset,
                        static_cast<std::int64_t>(c.file.size()), buffer, text),
              0);
    EXPECT_EQ(text, c.text);
  }
}

// A read that fails outright is reported, never summed as if the file
// ended there.
TEST(EntryCrc, ReadFailureIsReported) {
  TempDir dir;
  const std::string path = test::write_file(dir / "f.bin", bytes("123456789"));
  const int fd = ::open(path.c_str(), O_WRONLY);  // reads fail: EBADF
  ASSERT_GE(fd, 0);
  CrcBuffer buffer;
  FdSource source(fd);
  // A marker no CRC text can equal, which shows whether the failed call wrote to it.
  std::string text = "unset";
  EXPECT_EQ(entry_crc(source, 0, 9, buffer, text), EBADF);
  EXPECT_EQ(text, "unset");
  // Nothing to read: no read, no error.
  EXPECT_EQ(entry_crc(source, 9, 9, buffer, text), 0);
  // Offset 9 equals the size 9; a read attempted on this write-only descriptor would have returned
  // EBADF instead.
  EXPECT_EQ(text, "00000000");
  ::close(fd);
}

}  // namespace
}  // namespace varniskii
