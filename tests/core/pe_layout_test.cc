#include "core/pe_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/byte_source.h"
#include "tests/core/pe_builder.h"

namespace varniskii {
namespace {

using test::PeBuilder;
using test::Section;

// A file's bytes, counting the reads that reach for them.
class Bytes final : public ByteSource {
 public:
  explicit Bytes(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  std::int64_t read_at(void* buffer, std::size_t count,
                       std::uint64_t offset) override {
    ++reads;
    if (offset >= bytes_.size()) return 0;
    const std::size_t n = std::min<std::size_t>(count, bytes_.size() - offset);
    std::memcpy(buffer, bytes_.data() + offset, n);
    return static_cast<std::int64_t>(n);
  }
  int reads = 0;

 private:
  std::vector<std::uint8_t> bytes_;
};

std::span<const std::uint8_t> first(const std::vector<std::uint8_t>& bytes,
                                    std::size_t n) {
  return std::span(bytes.data(), n);
}

TEST(PeLayout, ProbeReadsPastTheHeadOneByteAfterItsLastField) {
  // Header block at 128 ends at 376; each section adds 40 bytes.
  const auto none = PeBuilder().lfanew(128).build();
  const auto two = PeBuilder()
                       .lfanew(128)
                       .section({0x100, 0x1000, 0x100, 0x200})
                       .section({0x100, 0x2000, 0x100, 0x300})
                       .build();
  // A negative e_lfanew: the block is read at 64, ending at 312.
  const auto negative = PeBuilder().lfanew(64).u32_at(60, 0x80000000).build();
  std::vector<std::uint8_t> no_mz = none;
  no_mz[0] = 'X';
  struct Case {
    const char* name;
    const std::vector<std::uint8_t>& bytes;
    std::size_t head;
    bool past;
  } cases[] = {
      {"block ends with the head", none, 376, false},
      {"block one byte past", none, 375, true},
      {"e_lfanew itself past", none, 63, false},
      {"table ends with the head", two, 456, false},
      {"table one byte past", two, 455, true},
      {"negative e_lfanew, block ends with the head", negative, 312, false},
      {"negative e_lfanew, one byte past", negative, 311, true},
      {"no MZ", no_mz, 100, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(probe_reads_past(first(c.bytes, c.head)), c.past);
  }
}

TEST(PeLayout, SectionsEndByTheTableTheLoaderReads) {
  // The largest PointerToRawData + SizeOfRawData, not the last entry's.
  const auto pe32 = PeBuilder()
                        .lfanew(128)
                        .section({0x100, 0x1000, 0x500, 0x400})
                        .section({0x100, 0x2000, 0x100, 0x200})
                        .size(0x1000)
                        .build();
  // PE32+: the table lies 16 bytes further, after a longer optional
  // header; the probe's fixed 248 would read the wrong bytes.
  const auto pe32_plus = PeBuilder()
                             .pe32_plus()
                             .lfanew(128)
                             .section({0x100, 0x1000, 0x700, 0x400})
                             .size(0x1000)
                             .build();
  // The table starts in the head and ends past it: read from the file.
  const auto far = PeBuilder()
                       .lfanew(3000)
                       .section({0x100, 0x1000, 0x100, 0x2000})
                       .size(0x3000)
                       .build();
  std::vector<std::uint8_t> no_pe = pe32;
  no_pe[128] = 'X';
  struct Case {
    const char* name;
    const std::vector<std::uint8_t>& bytes;
    std::size_t head;
    std::uint64_t end;
    int reads;
  } cases[] = {
      {"PE32", pe32, 4096, 0x900, 0},
      {"PE32+", pe32_plus, 4096, 0xB00, 0},
      {"table past the head", far, 3100, 0x2100, 1},
      {"no PE signature", no_pe, 4096, 0, 0},
      {"head too short for e_lfanew", pe32, 63, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes source(c.bytes);
    EXPECT_EQ(sections_end(source, first(c.bytes, c.head)), c.end);
    EXPECT_EQ(source.reads, c.reads);
  }
}

}  // namespace
}  // namespace varniskii
