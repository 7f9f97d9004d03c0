#include "core/byte_source.h"
#include "core/signature_key.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/core/pe_builder.h"
#include "tests/core/test_files.h"

namespace varniskii {
namespace {

using test::PeBuilder;
using test::Section;
using test::TempDir;

// Section{VirtualSize, VirtualAddress, SizeOfRawData, PointerToRawData}.
// With it, entry point 0x1010 maps to 528 and the last-section fields are
// 512 (VirtualAddress) and 512 (VirtualSize, below every section).
const Section kText{0x200, 0x1000, 0x200, 0x200};

std::vector<std::uint8_t> bytes(const std::string& s) {
  return {s.begin(), s.end()};
}

// Grows the file to extend_to bytes without writing them (a sparse hole).
// False when the file system refuses.
bool extend(const std::string& path, std::uint64_t extend_to) {
  return test::set_file_size(path, extend_to);
}

struct KeyCase {
  const char* name;
  PeBuilder image;
  const char* key;
  std::uint64_t extend_to = 0;  // sparse size past the image, 0 for none
};

// CRC values used below: "123456789" CBF43926, "abc" 352441C2, "ajy"
// 009F32B0, 8192 zero bytes D8F49994, 8191 zero bytes F6D83E8E.
std::vector<KeyCase> key_cases() {
  const PeBuilder text = PeBuilder().section(kText).entry_point(0x1010);
  return {
      // 128 | 528 | 512 | 512 | 537 | CRC of the last nine bytes.
      {"FieldsRunTogether",
       PeBuilder(text).bytes_at(528, bytes("123456789")).size(537),
       "128528512512537CBF43926"},
      // Three bytes after the entry offset are all that is summed.
      {"ThreeBytesAfterEntry",
       PeBuilder(text).bytes_at(528, bytes("abc")).size(531),
       "128528512512531352441C2"},
      // 8192 zero bytes are summed; the byte just past them changes nothing.
      {"ChecksumStopsAt8192Bytes",
       PeBuilder(text).bytes_at(528 + 8192, {0xFF}).size(8820),
       "1285285125128820D8F49994"},
      // Only 8191 bytes left after the entry offset.
      {"ChecksumStopsAtEof", PeBuilder(text).size(528 + 8191),
       "1285285125128719F6D83E8E"},
      {"LeadingZerosKept",
       PeBuilder(text).bytes_at(528, bytes("ajy")).size(531),
       "128528512512531009F32B0"},
      {"EntryAtEofSumsNothing", PeBuilder(text).size(528),
       "12852851251252800000000"},
      // 0x5000 is in no section, so it stays 20480, past the end of the file.
      {"EntryPastEofSumsNothing", PeBuilder(text).entry_point(0x5000),
       "12820480512512102400000000"},
      // Entry offset 0x80000000 prints as a negative number; nothing summed.
      {"NegativeEntryOffset", PeBuilder(text).entry_point(0x80000000),
       "128-2147483648512512102400000000"},
      // Zero sections: last-section values are block bytes 220..223 (0x5678)
      // and 216..219 (0x1234).
      {"ZeroSections",
       PeBuilder().number_of_sections(0).u32_at(128 + 216, 0x1234)
           .u32_at(128 + 220, 0x5678).entry_point(0x300)
           .bytes_at(768, bytes("123456789")).size(777),
       "128768221364660777CBF43926"},
      // e_lfanew with the top bit set, header block read at 64; 0x1020 maps
      // to 544, VirtualAddress to 512, VirtualSize 0x100 stays 256.
      {"NegativeLfanew",
       PeBuilder().lfanew(64).u32_at(60, 0x80000000)
           .section({0x100, 0x1000, 0x100, 0x200}).entry_point(0x1020)
           .bytes_at(544, bytes("123456789")).size(553),
       "-2147483648544512256553CBF43926"},
      // PE32+: the misread table entry adds 0x74 to every value.
      {"Pe32Plus",
       PeBuilder().pe32_plus().section(kText)
           .bytes_at(128 + 264, {'.', 't', 'e', 'x', 't', 0, 0, 0})
           .entry_point(0x1010).bytes_at(4228, bytes("123456789")).size(4237),
       "12842281161164237CBF43926"},
      // 300 sections, the last maps 0x1010 to 1040; the summed bytes there
      // are 8192 zero bytes of empty table entries.
      {"ThreeHundredSections",
       [] {
         PeBuilder b;
         for (int i = 0; i < 299; ++i) b.section({});
         return b.section({0x80, 0x1000, 0x200, 0x400}).entry_point(0x1010)
             .size(13000);
       }(),
       "1281040102412813000D8F49994"},
      // Short files: missing bytes are zero. Entry offsets past the end.
      {"FileEndsInsideHeaderBlock",
       PeBuilder().number_of_sections(0).u32_at(128 + 216, 0x1234)
           .u32_at(128 + 220, 0x5678).entry_point(0x1000).size(200),
       "12840960020000000000"},
      {"FileEndsInsideSectionTable",
       PeBuilder().section({0x100, 0x1000, 0x100, 0x200}).entry_point(0x1010)
           .size(392),
       "12841124096256392" "00000000"},
      // 62 bytes; e_lfanew 4, entry 32, 30 bytes summed: 0x20 at 44 (the
      // AddressOfEntryPoint) and 0x04 at 60 (e_lfanew), zeros elsewhere.
      {"FileEndsInsideLfanew",
       PeBuilder().lfanew(4).number_of_sections(0).entry_point(0x20).size(62),
       "43200" "62" "392E4381"},
      // Sparse files: the size is the low 32 bits as a signed number; the
      // 8192 bytes at 528 are zeros of the image and the hole.
      {"SizeOver2GiBIsNegative", text, "128528512512-2147482624D8F49994",
       0x80000400ull},
      {"Size4GiBKeepsLow32Bits", text, "1285285125121024D8F49994",
       0x100000400ull},
  };
}

TEST(SignatureKey, NewcrcKeysOfCraftedFiles) {
  TempDir dir;
  for (const KeyCase& c : key_cases()) {
    SCOPED_TRACE(c.name);
    const std::string path = test::write_file(dir / c.name, c.image.build());
    if (c.extend_to != 0 && !extend(path, c.extend_to)) {
      ADD_FAILURE() << "cannot make a sparse file here";
      continue;
    }
    std::string key;
    EXPECT_EQ(newcrc(path, key), 0);
    EXPECT_EQ(key, c.key);
    ::unlink(path.c_str());
  }
}

TEST(SignatureKey, NewcrcGivesZeroForWhatIsNotPe) {
  TempDir dir;
  std::string key = "stale";
  const std::string text = test::write_file(dir / "readme.txt", bytes("hello"));
  EXPECT_EQ(newcrc(text, key), 0);
  EXPECT_EQ(key, "0");

  // "MZ" with anything but "PE\0\0" at e_lfanew.
  const std::string ne = test::write_file(
      dir / "ne.exe", PeBuilder().section(kText).u32_at(128, 0x0000454E).build());
  key = "stale";
  EXPECT_EQ(newcrc(ne, key), 0);
  EXPECT_EQ(key, "0");

  key = "stale";
  EXPECT_EQ(newcrc(dir / "missing.exe", key), ENOENT);
  EXPECT_EQ(key, "0");

  key = "stale";
  EXPECT_EQ(newcrc(dir.path(), key), EISDIR);
  EXPECT_EQ(key, "0");
}

TEST(SignatureKey, ComposeKeyJoinsFieldsWithoutSeparator) {
  EXPECT_EQ(compose_key(128, 512, {600, 100}, 700, "0A1B2C3D"),
            "1285126001007000A1B2C3D");
  EXPECT_EQ(compose_key(-1, 0, {INT32_MIN, -5}, 0, "error000"),
            "-10-2147483648-50error000");
  EXPECT_EQ(size_field(0x80000000ll), INT32_MIN);
  EXPECT_EQ(size_field(0x1000001F4ll), 500);
}

// Keys a file through fingerprint with a given scratch.
bool key_of(const std::string& path, Admission admission,
            FingerprintScratch& scratch, std::string& key) {
  Fd fd;
  std::int64_t size = 0;
  EXPECT_EQ(open_regular_path(path, fd, size), 0);
  FdSource source(fd.get());
  FileOutcome outcome = fingerprint(source, size, admission, scratch);
  EXPECT_NE(outcome.status, FileStatus::kUnreadable) << outcome.error.text();
  if (outcome.status != FileStatus::kAdmitted) return false;
  key = std::move(outcome.key);
  return true;
}

// The walk's rules: size >= 300, entry offset >= 3, size - 3 >= entry
// offset. Zero sections keep the entry point as the entry offset.
TEST(SignatureKey, WalkAdmission) {
  const auto at = [](std::uint32_t entry, std::size_t size) {
    return PeBuilder().number_of_sections(0).entry_point(entry).size(size);
  };
  const struct {
    const char* name;
    PeBuilder image;
    const char* key;  // nullptr: not admitted
    std::uint64_t extend_to = 0;
  } cases[] = {
      {"Size299", at(290, 299).bytes_at(290, bytes("123456789")), nullptr},
      {"Size300", at(291, 300).bytes_at(291, bytes("123456789")),
       "12829100300CBF43926"},
      {"Entry2", at(2, 400), nullptr},
      // Summed: bytes 3..399 of the image (MZ tail, e_lfanew, PE headers).
      {"Entry3", at(3, 400), "128300400" "E72F5D96"},
      {"EntryAtSizeMinus3", at(397, 400).bytes_at(397, bytes("abc")),
       "12839700400352441C2"},
      {"EntryAtSizeMinus2", at(398, 400), nullptr},
      {"NegativeEntry", at(0x80000000, 400), nullptr},
      // 2 GiB + 1 KiB is negative as a signed 32-bit size.
      {"SizeOver2GiB", at(291, 1024), nullptr, 0x80000400ull},
      // Only the low 32 bits count: 4 GiB + 299 is too small, 4 GiB + 300
      // is admitted and summed over "123456789" and 8183 zero bytes.
      {"Size4GiBPlus299", at(290, 299).bytes_at(290, bytes("123456789")),
       nullptr, 0x100000000ull + 299},
      {"Size4GiBPlus300", at(291, 300).bytes_at(291, bytes("123456789")),
       "12829100300" "6C3EFBF8", 0x100000000ull + 300},
  };
  TempDir dir;
  FingerprintScratch scratch;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = test::write_file(dir / c.name, c.image.build());
    if (c.extend_to != 0 && !extend(path, c.extend_to)) {
      ADD_FAILURE() << "cannot make a sparse file here";
      continue;
    }
    std::string key = "unset";
    const bool admitted = key_of(path, Admission::kWalkRules, scratch, key);
    EXPECT_EQ(admitted, c.key != nullptr);
    if (c.key) EXPECT_EQ(key, c.key);
    // Without the rules every one of them is keyed.
    EXPECT_TRUE(key_of(path, Admission::kAny, scratch, key));
    ::unlink(path.c_str());
  }
}

// Keying a long file first must not change the key of a short file that
// shares its first bytes: bytes past the end read as zero, never as what
// the previous file held there.
TEST(SignatureKey, ShortFileKeyDoesNotDependOnThePreviousFile) {
  const struct {
    const char* name;
    PeBuilder long_image;
    std::size_t short_size;
    const char* key;
  } cases[] = {
      // e_lfanew bytes 62..63: 01 01 in the long file, missing in the short.
      {"InsideLfanew",
       PeBuilder().lfanew(4).number_of_sections(0).entry_point(0x20)
           .u16_at(62, 0x0101),
       62, "4320062392E4381"},
      // Block bytes 216..223 (the zero-section last entry) set, then cut.
      {"InsideHeaderBlock",
       PeBuilder().number_of_sections(0).u32_at(128 + 216, 0x1234)
           .u32_at(128 + 220, 0x5678).entry_point(0x1000),
       200, "12840960020000000000"},
      {"InsideHeaderBlockPastFirstPage",
       PeBuilder().lfanew(5000).number_of_sections(0)
           .u32_at(5000 + 216, 0x1234).u32_at(5000 + 220, 0x5678)
           .entry_point(0x2000).size(6000),
       5100, "5000819200510000000000"},
      // SizeOfRawData cut off: the section covers nothing in the short file
      // (in the long one 0x3010 maps to 528).
      {"InsideSectionTablePastFirstPage",
       PeBuilder().lfanew(5000).section({0x100, 0x3000, 0x100, 0x200})
           .entry_point(0x3010).size(6000),
       5000 + 248 + 16, "50001230412288256526400000000"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string long_path =
        test::write_file(dir / "long.exe", c.long_image.build());
    const std::string short_path = test::write_file(
        dir / "short.exe", PeBuilder(c.long_image).size(c.short_size).build());

    auto fresh = std::make_unique<FingerprintScratch>();
    std::string alone;
    ASSERT_TRUE(key_of(short_path, Admission::kAny, *fresh, alone));
    EXPECT_EQ(alone, c.key);

    auto shared = std::make_unique<FingerprintScratch>();
    std::string first, second;
    key_of(long_path, Admission::kAny, *shared, first);
    ASSERT_TRUE(key_of(short_path, Admission::kAny, *shared, second));
    EXPECT_EQ(second, alone);
  }
}

// A source whose reads fail with EIO from a chosen read on, and that holds
// the image's bytes otherwise: a disk that goes bad under one file.
class FailingSource final : public ByteSource {
 public:
  FailingSource(std::vector<std::uint8_t> image, int failing_read)
      : image_(std::move(image)), failing_read_(failing_read) {}
  std::int64_t read_at(void* buffer, std::size_t count,
                       std::uint64_t offset) override {
    if (++reads_ >= failing_read_) {
      errno = EIO;
      return -1;
    }
    if (offset >= image_.size()) return 0;
    const std::size_t n =
        std::min<std::size_t>(count, image_.size() - offset);
    std::memcpy(buffer, image_.data() + offset, n);
    return static_cast<std::int64_t>(n);
  }
  int reads() const { return reads_; }

 private:
  std::vector<std::uint8_t> image_;
  int failing_read_;
  int reads_ = 0;
};

// A read error is no end of file: wherever it strikes, the headers or the
// entry region, the file is unreadable and has no key, though zero-filled
// bytes would have given a plausible one.
TEST(SignatureKey, ReadErrorIsNeverAKey) {
  const struct {
    const char* name;
    PeBuilder image;
  } cases[] = {
      // Headers in the first page: one read for them, one for the entry.
      {"SmallImage", PeBuilder().section(kText).entry_point(0x1010).size(2000)},
      // Header block, then a section table past the first page: four reads.
      {"HeadersPastFirstPage",
       PeBuilder().lfanew(5000).section({0x100, 0x3000, 0x100, 0x200})
           .entry_point(0x3010).size(6000)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::uint8_t> image = c.image.build();
    auto scratch = std::make_unique<FingerprintScratch>();
    // Without errors: admitted, after some number of reads.
    FailingSource sound(image, 1000);
    const FileOutcome whole =
        fingerprint(sound, static_cast<std::int64_t>(image.size()),
                    Admission::kWalkRules, *scratch);
    ASSERT_EQ(whole.status, FileStatus::kAdmitted);
    ASSERT_GE(sound.reads(), 2);
    for (int failing = 1; failing <= sound.reads(); ++failing) {
      SCOPED_TRACE("read " + std::to_string(failing) + " fails");
      for (Admission admission : {Admission::kWalkRules, Admission::kAny}) {
        FailingSource source(image, failing);
        const FileOutcome outcome = fingerprint(
            source, static_cast<std::int64_t>(image.size()), admission,
            *scratch);
        EXPECT_EQ(outcome.status, FileStatus::kUnreadable) << outcome.key;
        EXPECT_EQ(outcome.error.code(), EIO);
        EXPECT_EQ(outcome.key, "");
      }
    }
  }
}

}  // namespace
}  // namespace varniskii
