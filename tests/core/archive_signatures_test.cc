// The quick look for archives decides from the bytes a source hands over,
// never from what its buffer held before.
#include "core/archive_signatures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace varniskii {
namespace {

// A file whose reads leave other bytes in the caller's buffer past what
// they return, as a stale buffer holds; it notes where it was read.
class LeftoverSource final : public ByteSource {
 public:
  LeftoverSource(std::string data, std::string leftover)
      : data_(std::move(data)), leftover_(std::move(leftover)) {}
  std::int64_t read_at(void* buffer, std::size_t count,
                       std::uint64_t offset) override {
    offsets.push_back(offset);
    auto* out = static_cast<char*>(buffer);
    std::memcpy(out, leftover_.data(), std::min(count, leftover_.size()));
    if (offset >= data_.size()) return 0;
    const std::size_t n = std::min<std::size_t>(count, data_.size() - offset);
    std::memcpy(out, data_.data() + offset, n);
    return static_cast<long>(n);
  }
  std::vector<std::uint64_t> offsets;

 private:
  std::string data_;
  std::string leftover_;
};

TEST(ArchiveSignatures, ShortMzFileIsJudgedByItsOwnBytes) {
  // "MZ" and a PE signature at 4; e_lfanew (offset 60) lies past the end
  // of every file here, so nothing says where a PE header is and there is
  // no section table to look past. A stale 4 at offset 60 must not send
  // the look to one.
  std::string file(63, '\0');
  file.replace(0, 2, "MZ");
  file.replace(4, 4, std::string("PE\0\0", 4));
  file[4 + 6] = 1;  // one section
  std::string leftover(4096, '\0');
  leftover[60] = 4;
  for (std::size_t size = 2; size < 64; ++size) {
    LeftoverSource source(file.substr(0, size), leftover);
    EXPECT_FALSE(may_be_archive(source, size)) << size;
    EXPECT_EQ(source.offsets, std::vector<std::uint64_t>{0}) << size;
  }
}

}  // namespace
}  // namespace varniskii
