#include "core/byte_source.h"
#include "core/pe_probe.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/core/pe_builder.h"

namespace varniskii {
namespace {

using test::PeBuilder;
using test::Section;
using test::TempDir;

// Section{VirtualSize, VirtualAddress, SizeOfRawData, PointerToRawData}.
const Section kText{0x200, 0x1000, 0x200, 0x200};

struct Probed {
  bool pe = false;
  std::int32_t e_lfanew = 0;
  std::int32_t entry = 0;
  std::int32_t last_offset = 0;
  std::int32_t last_size = 0;
};

Probed probe_image(const std::vector<std::uint8_t>& image) {
  TempDir dir;
  const std::string path = test::write_file(dir / "f.exe", image);
  const int fd = ::open(path.c_str(), O_RDONLY);
  EXPECT_GE(fd, 0);
  ProbeBuffer buffer;
  PeHeaders headers;
  Probed p;
  FdSource source(fd);
  p.pe = probe(source, buffer, headers) == ProbeResult::kPe;
  if (p.pe) {
    const LastSection last = last_section_values(headers);
    p.e_lfanew = headers.e_lfanew;
    p.entry = headers.entry_offset;
    p.last_offset = last.offset;
    p.last_size = last.size_offset;
  }
  ::close(fd);
  return p;
}

struct ProbeCase {
  const char* name;
  PeBuilder image;
  std::int32_t e_lfanew, entry, last_offset, last_size;
};

std::vector<ProbeCase> probe_cases() {
  std::vector<Section> three_hundred(299);  // all empty: they cover nothing
  three_hundred.push_back({0x80, 0x1000, 0x200, 0x400});
  PeBuilder many;
  for (const Section& s : three_hundred) many.section(s);
  many.entry_point(0x1010).size(13000);

  return {
      // 0x1010 - 0x1000 + 0x200; VirtualSize 0x200 lies below every section.
      {"EntryInOneSection", PeBuilder().section(kText).entry_point(0x1010),
       128, 528, 512, 512},
      // No section covers 0x5000: the RVA itself is the offset.
      {"EntryInNoSectionKeepsRva", PeBuilder().section(kText).entry_point(0x5000),
       128, 20480, 512, 512},
      // 0x1100 is inside VirtualSize 0x1000 but past SizeOfRawData 0x100.
      {"ExtentIsRawSizeNotVirtualSize",
       PeBuilder().section({0x1000, 0x1000, 0x100, 0x200}).entry_point(0x1100),
       128, 4352, 512, 512},
      // The last byte of the raw extent still converts: 0x10FF -> 0x2FF.
      {"LastRawByteConverts",
       PeBuilder().section({0x1000, 0x1000, 0x100, 0x200}).entry_point(0x10FF),
       128, 767, 512, 512},
      // 0x1010 -> 0x2010 by the first section, then 0x2010 -> 0x310 by the
      // second, whose VirtualAddress 0x2000 maps to 0x300.
      {"LaterSectionConvertsAgain",
       PeBuilder()
           .section({0x100, 0x1000, 0x100, 0x2000})
           .section({0x100, 0x2000, 0x100, 0x300})
           .entry_point(0x1010),
       128, 784, 768, 256},
      // Same sections swapped: 0x1010 -> 0x2010 by the last one, and the
      // earlier one is not tested again.
      {"EarlierSectionIsNotRevisited",
       PeBuilder()
           .section({0x100, 0x2000, 0x100, 0x300})
           .section({0x100, 0x1000, 0x100, 0x2000})
           .entry_point(0x1010),
       128, 8208, 8192, 256},
      // 0x7FFFF000 + 0x2000 crosses 2^31: unsigned compares still cover it.
      {"RangeAcross2GiBComparesUnsigned",
       PeBuilder().section({0x100, 0x7FFFF000, 0x2000, 0x400})
           .entry_point(0x7FFFF800),
       128, 3072, 1024, 256},
      // 0xFFFFF000 + 0x2000 wraps to 0x1000: the section covers nothing, and
      // the unchanged values print as negative numbers.
      {"RangeEndWrapsCoversNothing",
       PeBuilder().section({0x100, 0xFFFFF000, 0x2000, 0x400})
           .entry_point(0xFFFFF800),
       128, -2048, -4096, 256},
      // 0x200 + 0xFFFFFF00 wraps to 0x100; VirtualAddress maps to 0xFFFFFF00.
      {"ConvertedSumWraps",
       PeBuilder().section({0x100, 0x1000, 0x1000, 0xFFFFFF00})
           .entry_point(0x1200),
       128, 256, -256, 256},
      // VirtualSize 0x1800 is mapped as if it were an RVA: 0x800 + 0x400.
      {"VirtualSizeIsMappedLikeAnRva",
       PeBuilder().section({0x1800, 0x1000, 0x1000, 0x400}).entry_point(0x1000),
       128, 1024, 1024, 3072},
      // No sections: VirtualSize and VirtualAddress are header block bytes
      // 216..219 and 220..223, and nothing is converted.
      {"ZeroSectionsUseHeaderBlockTail",
       PeBuilder()
           .number_of_sections(0)
           .u32_at(128 + 216, 0x1234)
           .u32_at(128 + 220, 0x5678)
           .entry_point(0x300),
       128, 768, 22136, 4660},
      // A table entry written after the block counts for nothing when
      // NumberOfSections is 0.
      {"ZeroSectionsIgnoreTheTable",
       PeBuilder().section({0x200, 0x300, 0x100, 0x50}).number_of_sections(0)
           .entry_point(0x300),
       128, 768, 0, 0},
      // Only NumberOfSections entries are used; the second would map 0x2010.
      {"EntriesPastTheCountAreIgnored",
       PeBuilder()
           .section({0x100, 0x1000, 0x100, 0x200})
           .section({0x80, 0x2000, 0x100, 0x600})
           .number_of_sections(1)
           .entry_point(0x2010),
       128, 8208, 512, 256},
      // PE32+: the entry read at e_lfanew + 248 has VirtualSize and
      // VirtualAddress from the last (zero) data directory, SizeOfRawData
      // ".tex" = 0x7865742E and PointerToRawData "t\0\0\0" = 0x74. So every
      // value below 0x7865742E just gains 0x74.
      {"Pe32PlusTableRead16BytesEarly",
       PeBuilder()
           .pe32_plus()
           .section(kText)
           .bytes_at(128 + 264, {'.', 't', 'e', 'x', 't', 0, 0, 0})
           .entry_point(0x1010),
       128, 4228, 116, 116},
      // The same where the table is read apart from the first 4 KiB.
      {"Pe32PlusBeyondFirstPage",
       PeBuilder()
           .lfanew(5000)
           .pe32_plus()
           .section(kText)
           .bytes_at(5000 + 264, {'.', 't', 'e', 'x', 't', 0, 0, 0})
           .entry_point(0x1010)
           .size(6000),
       5000, 4228, 116, 116},
      // Top bit set: the header block is read from offset 64.
      {"NegativeLfanewReadsBlockAt64",
       PeBuilder().lfanew(64).u32_at(60, 0x80000000)
           .section({0x100, 0x1000, 0x100, 0x200}).entry_point(0x1020),
       INT32_MIN, 544, 512, 256},
      {"MinusSixtyFourLfanewReadsBlockAt64",
       PeBuilder().lfanew(64).u32_at(60, 0xFFFFFFC0)
           .section({0x100, 0x1000, 0x100, 0x200}).entry_point(0x1020),
       -64, 544, 512, 256},
      // Headers past the first 4 KiB, across it, and a table across it.
      {"HeaderBeyondFirstPage",
       PeBuilder().lfanew(5000).section(kText).entry_point(0x1010).size(6000),
       5000, 528, 512, 512},
      {"HeaderBlockStraddlesFirstPage",
       PeBuilder().lfanew(4000).section(kText).entry_point(0x1010).size(5000),
       4000, 528, 512, 512},
      // Table at 4048..4167: entry 1 straddles 4096, entry 2 lies past it.
      {"TableStraddlesFirstPage",
       PeBuilder()
           .lfanew(3800)
           .section({0x100, 0x1000, 0x100, 0x200})
           .section({0x100, 0x2000, 0x100, 0x300})
           .section({0x180, 0x3000, 0x100, 0x400})
           .entry_point(0x3010)
           .size(5000),
       3800, 1040, 1024, 384},
      // All 300 entries are read; only entry 299 covers the entry point.
      {"ThreeHundredSections", many, 128, 1040, 1024, 128},
      // 65535 sections declared, one present: the rest read as zero bytes,
      // so the last entry has VirtualAddress 0 and VirtualSize 0.
      {"DeclaredCountBeyondEofReadsZeros",
       PeBuilder().section(kText).number_of_sections(0xFFFF).entry_point(0x1010),
       128, 528, 0, 0},
      // Cut at 392, before SizeOfRawData: it reads as 0, so the section
      // covers nothing, and its VirtualAddress and VirtualSize stay as read.
      {"FileEndsInsideSectionTable",
       PeBuilder().section({0x100, 0x1000, 0x100, 0x200}).entry_point(0x1010)
           .size(392),
       128, 4112, 4096, 256},
      // Cut at 200: block bytes 216..223 were never read and count as zero.
      {"FileEndsInsideHeaderBlock",
       PeBuilder().number_of_sections(0).u32_at(128 + 216, 0x1234)
           .u32_at(128 + 220, 0x5678).entry_point(0x1000).size(200),
       128, 4096, 0, 0},
      // A 62-byte file: e_lfanew is 04 00 plus two missing (zero) bytes, and
      // the block at 4 carries "PE\0\0" and AddressOfEntryPoint 0x20.
      {"FileEndsInsideLfanew",
       PeBuilder().lfanew(4).number_of_sections(0).entry_point(0x20).size(62),
       4, 32, 0, 0},
  };
}

TEST(PeProbe, CraftedHeaders) {
  for (const ProbeCase& c : probe_cases()) {
    SCOPED_TRACE(c.name);
    const Probed p = probe_image(c.image.build());
    ASSERT_TRUE(p.pe);
    EXPECT_EQ(p.e_lfanew, c.e_lfanew);
    EXPECT_EQ(p.entry, c.entry);
    EXPECT_EQ(p.last_offset, c.last_offset);
    EXPECT_EQ(p.last_size, c.last_size);
  }
}

TEST(PeProbe, RejectsWhatIsNotPe) {
  const struct {
    const char* name;
    PeBuilder image;
  } cases[] = {
      {"EmptyFile", PeBuilder().size(0)},
      {"OneByte", PeBuilder().size(1)},
      {"NoMz", PeBuilder().section(kText).bytes_at(0, {'Z', 'M'})},
      {"PeWithNonZeroTail", PeBuilder().section(kText).u32_at(128, 0x01004550)},
      {"NeSignature", PeBuilder().section(kText).u32_at(128, 0x0000454E)},
      // Nothing can be read there: the block is all zero.
      {"LfanewPastEof", PeBuilder().lfanew(0x7FFFFFF0)},
      // Negative e_lfanew reads the block at 64, where there is no "PE".
      {"NegativeLfanewNoBlockAt64",
       PeBuilder().section(kText).u32_at(60, 0x80000000)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(probe_image(c.image.build()).pe);
  }
}

// One buffer probes many files; bytes of an earlier file must never show
// through the short reads of a later one.
TEST(PeProbe, ReusedBufferDoesNotLeakIntoShortFile) {
  TempDir dir;
  const PeBuilder base = PeBuilder().lfanew(5000).number_of_sections(0)
                             .u32_at(5000 + 216, 0x1234)
                             .u32_at(5000 + 220, 0x5678).entry_point(0x2000);
  const std::string long_path =
      test::write_file(dir / "long.exe", PeBuilder(base).size(6000).build());
  const std::string short_path =
      test::write_file(dir / "short.exe", PeBuilder(base).size(5100).build());

  ProbeBuffer buffer;
  PeHeaders headers;
  for (const std::string& path : {long_path, short_path}) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    FdSource source(fd);
    ASSERT_EQ(probe(source, buffer, headers), ProbeResult::kPe);
    ::close(fd);
  }
  const LastSection last = last_section_values(headers);
  EXPECT_EQ(last.offset, 0);
  EXPECT_EQ(last.size_offset, 0);
}

}  // namespace
}  // namespace varniskii
