// Archive members are keyed exactly as the same bytes would be as a file,
// whatever the format, nesting and layout; and every archive or member
// that cannot be keyed for certain is reported, in bounded work.
#include "core/archive_scan.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/directory_walk.h"
#include "core/name_pattern.h"
#include "tests/core/archive_builder.h"
#include "tests/core/pe_builder.h"
#include "tests/core/test_files.h"

namespace varniskii {
namespace {

using test::ArchiveKind;
using test::as_string;
using test::make_archive;
using test::Member;
using test::PeBuilder;
using test::Section;

std::string fill(std::size_t size, std::uint32_t state) {
  std::string s(size, '\0');
  for (char& c : s) {
    state = state * 1103515245u + 12345u;
    c = static_cast<char>(state >> 24);
  }
  return s;
}

// A PE image of size bytes whose entry region starts at entry: one section
// maps RVA 0x1000 + x to offset x; the bytes from entry on vary by variant.
std::string pe(std::size_t size, std::uint32_t entry,
               std::uint32_t lfanew = 128, std::uint32_t variant = 1) {
  std::string image = as_string(
      PeBuilder()
          .lfanew(lfanew)
          .entry_point(0x1000 + entry)
          .section(Section{static_cast<std::uint32_t>(size), 0x1000,
                           static_cast<std::uint32_t>(size), 0})
          .size(size)
          .build());
  const std::string tail = fill(std::min<std::size_t>(9000, size - entry), variant);
  image.replace(entry, tail.size(), tail);
  return image;
}

// The key of bytes as a file under the walk's rules, "" when not admitted.
std::string file_key(const std::string& bytes) {
  SpanSource source(bytes.data(), bytes.size());
  FingerprintScratch scratch;
  return fingerprint(source, static_cast<std::int64_t>(bytes.size()),
                     Admission::kWalkRules, scratch)
      .key;
}

ArchiveFindings scan(const std::string& archive, const std::string& name,
                     const ArchiveLimits& limits = {}) {
  SpanSource source(archive.data(), archive.size());
  auto scratch = std::make_unique<FingerprintScratch>();
  ArchiveFindings findings;
  scan_archive(source, archive.size(), name, limits, *scratch, findings);
  return findings;
}

std::vector<std::string> texts(const std::vector<SignatureLine>& lines) {
  std::vector<std::string> out;
  for (const auto& l : lines) out.push_back(l.left + "|" + l.key);
  return out;
}

std::string reasons(const ArchiveFindings& f) {
  std::string all;
  for (const auto& u : f.unreadable) all += u.path + ": " + u.reason + "\n";
  return all;
}

// Members that cover the key's reading paths: headers in the head and the
// entry far in, headers beyond the head with the entry before them, the
// entry across the head's end, the least admitted sizes, and members the
// walk's rules turn away (no dot, 299 bytes, not PE, entry at size - 2).
std::vector<Member> mixed_members() {
  return {
      {"bin/", "", true},
      {"bin/helper.dll", pe(200000, 150000, 128, 2)},
      {"bin/far-headers.exe", pe(140000, 4096, 0x18000, 3)},
      {"straddle.exe", pe(80000, 65000, 200, 4)},
      {"tiny.exe", pe(300, 297, 4, 5)},
      {"small.exe", pe(299, 100, 128, 6)},
      {"setup", pe(5000, 1000, 128, 7)},
      {"readme.txt", fill(5000, 8)},
      {"late.exe", pe(1000, 998, 128, 9)},
      {"sub/dir.x/plain.sys", pe(30000, 1024, 128, 10)},
  };
}

std::vector<std::string> expected(const std::string& prefix,
                                  const std::vector<Member>& members) {
  std::vector<std::string> out;
  for (const Member& m : members) {
    if (m.directory) continue;
    const auto slash = m.name.find_last_of('/');
    const std::string file =
        slash == std::string::npos ? m.name : m.name.substr(slash + 1);
    const std::string key = file_key(m.data);
    if (file.find('.') != std::string::npos && !key.empty())
      out.push_back(prefix + m.name + "|" + key);
  }
  return out;
}

TEST(ArchiveScan, MemberKeysEqualFileKeysInEveryFormat) {
  const auto members = mixed_members();
  const auto want = expected("t!/", members);
  ASSERT_EQ(want.size(), 5u);  // the five admitted members
  const struct {
    ArchiveKind kind;
    const char* name;
    bool sorted;  // the format stores members in its own order
  } kinds[] = {
      {ArchiveKind::kZip, "zip", false},
      {ArchiveKind::kZipStored, "stored zip", false},
      {ArchiveKind::k7z, "7z", false},
      {ArchiveKind::kTarXz, "tar.xz", false},
      {ArchiveKind::kTarGz, "tar.gz", false},
      {ArchiveKind::kCpio, "cpio", false},
      {ArchiveKind::kIso9660, "iso9660", true},
  };
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.name);
    const ArchiveFindings f = scan(make_archive(k.kind, members), "t");
    EXPECT_TRUE(f.unreadable.empty()) << reasons(f);
    auto got = texts(f.lines);
    auto w = want;
    if (k.sorted) {
      std::sort(got.begin(), got.end());
      std::sort(w.begin(), w.end());
    }
    EXPECT_EQ(got, w);
    EXPECT_EQ(f.members, 9u);
  }
}

TEST(ArchiveScan, NotAnArchiveGivesNothing) {
  for (const std::string& bytes :
       {pe(200000, 150000), fill(100000, 3), std::string("PK\3\4short")}) {
    const ArchiveFindings f = scan(bytes, "x.exe");
    EXPECT_TRUE(f.lines.empty());
    EXPECT_EQ(f.members, 0u);
  }
}

TEST(ArchiveScan, NestedArchivesNameEachLevelAndComeAfterTheirOwnLine) {
  const std::string inner_pe = pe(3000, 600, 128, 21);
  const std::string zip = make_archive(ArchiveKind::kZip, {{"x.dll", inner_pe}});
  // A PE file that is also a zip (a self-extractor): keyed as a member,
  // then opened.
  const std::string sfx = pe(70000, 1000, 128, 22) + zip;
  const std::string seven = make_archive(
      ArchiveKind::k7z,
      {{"a.exe", pe(2000, 500, 128, 23)}, {"inner.zip", zip}, {"setup.exe", sfx}});
  const ArchiveFindings f = scan(seven, "bundle.7z");
  EXPECT_TRUE(f.unreadable.empty()) << reasons(f);
  EXPECT_EQ(texts(f.lines),
            (std::vector<std::string>{
                "bundle.7z!/a.exe|" + file_key(pe(2000, 500, 128, 23)),
                "bundle.7z!/inner.zip!/x.dll|" + file_key(inner_pe),
                "bundle.7z!/setup.exe|" + file_key(sfx),
            }));
  // The self-extractor's zip starts past the first 64 KiB: a member is
  // recognised as an archive by its first bytes only.
  EXPECT_EQ(f.members, 4u);
}

TEST(ArchiveScan, DepthLimitStopsAnArchiveThatHoldsItselfByName) {
  // self.zip holds self.zip holds self.zip ... six deep, a PE at each level.
  std::string level = make_archive(ArchiveKind::kZip, {{"p.exe", pe(1000, 900)}});
  for (int i = 0; i < 5; ++i)
    level = make_archive(ArchiveKind::kZip,
                         {{"p.exe", pe(1000, 900)}, {"self.zip", level}});
  const ArchiveFindings f = scan(level, "self.zip");
  const std::string key = file_key(pe(1000, 900));
  EXPECT_EQ(texts(f.lines),
            (std::vector<std::string>{
                "self.zip!/p.exe|" + key,
                "self.zip!/self.zip!/p.exe|" + key,
                "self.zip!/self.zip!/self.zip!/p.exe|" + key,
            }));
  ASSERT_EQ(f.unreadable.size(), 1u);
  EXPECT_EQ(f.unreadable[0].path, "self.zip!/self.zip!/self.zip!/self.zip");
  EXPECT_NE(f.unreadable[0].reason.find("nested more than 3 deep"),
            std::string::npos);
}

TEST(ArchiveScan, UnreadableMembersAreNamedWithTheirReason) {
  const std::string good = pe(2000, 500);
  std::string truncated_7z = make_archive(
      ArchiveKind::k7z, {{"a.exe", good}, {"b.exe", pe(90000, 80000)}});
  truncated_7z.resize(truncated_7z.size() / 2);

  // A tar member whose header declares more bytes than the archive holds.
  std::string long_tar = make_archive(
      ArchiveKind::kTar, {{"a.exe", good}, {"b.exe", pe(3000, 500)}});
  {
    // Second header at 512 + 2048 (a.exe's data, padded): size 3000 -> 9000.
    const std::size_t h = 512 + 2048;
    long_tar.replace(h + 124, 12, "00000021450 ");
    unsigned sum = 0;
    long_tar.replace(h + 148, 8, "        ");
    for (std::size_t i = 0; i < 512; ++i)
      sum += static_cast<unsigned char>(long_tar[h + i]);
    char field[8];
    std::snprintf(field, sizeof field, "%06o", sum);
    long_tar.replace(h + 148, 8, std::string(field, 6) + '\0' + ' ');
  }

  const struct {
    const char* name;
    std::string archive;
    std::vector<std::string> lines;       // keys expected
    std::vector<std::string> unreadable;  // paths expected
    const char* reason;                   // in the first reason
  } cases[] = {
      {"encrypted zip",
       make_archive(ArchiveKind::kZipEncrypted,
                    {{"a.exe", good}, {"b.exe", good}}),
       {},
       {"t!/a.exe", "t!/b.exe"},
       "encrypted"},
      // Only what could have been keyed counts: not a 6-byte member nor a
      // 299-byte one, whatever their names; a large one without a dot
      // may be an archive.
      {"encrypted zip, small members",
       make_archive(ArchiveKind::kZipEncrypted,
                    {{"tiny", "secret"},
                     {"small.exe", std::string(299, 'x')},
                     {"payload", good}}),
       {},
       {"t!/payload"},
       "encrypted"},
      {"truncated 7z", truncated_7z, {}, {"t"}, ""},
      {"declared size beyond the data", long_tar,
       {"t!/a.exe|" + file_key(good)}, {"t!/b.exe"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ArchiveFindings f = scan(c.archive, "t");
    EXPECT_EQ(texts(f.lines), c.lines);
    std::vector<std::string> paths;
    for (const auto& u : f.unreadable) {
      paths.push_back(u.path);
      EXPECT_FALSE(u.reason.empty());
    }
    // A format may also report the archive as cut short after the member.
    ASSERT_GE(paths.size(), c.unreadable.size()) << reasons(f);
    paths.resize(c.unreadable.size());
    EXPECT_EQ(paths, c.unreadable) << reasons(f);
    EXPECT_NE(f.unreadable[0].reason.find(c.reason), std::string::npos)
        << reasons(f);
  }
}

TEST(ArchiveScan, MemberNamesAreOnlyNames) {
  // Nothing is written for a member, whatever its name: the temporary
  // files that a nested archive needs have no name either.
  test::TempDir tmp;
  const char* old = std::getenv("TMPDIR");
  const std::string saved = old ? old : "";
  ::setenv("TMPDIR", tmp.path().c_str(), 1);
  const std::string bad = pe(2000, 500, 128, 31);
  const std::string inner =
      make_archive(ArchiveKind::kZip, {{"../../x.exe", bad}, {"pad.bin", fill(200000, 1)}});
  const ArchiveFindings f = scan(
      make_archive(ArchiveKind::kTar, {{"../../x.exe", bad}, {"in.zip", inner}}),
      "t.tar");
  if (old) ::setenv("TMPDIR", saved.c_str(), 1); else ::unsetenv("TMPDIR");
  EXPECT_EQ(texts(f.lines),
            (std::vector<std::string>{"t.tar!/../../x.exe|" + file_key(bad),
                                      "t.tar!/in.zip!/../../x.exe|" + file_key(bad)}));
  EXPECT_TRUE(test::names_in(tmp.path()).empty());
}

TEST(ArchiveScan, LimitsEndAnArchiveAndSaySo) {
  const std::string p = pe(2000, 500);
  const std::string five = make_archive(
      ArchiveKind::kZip,
      {{"1.exe", p}, {"2.exe", p}, {"3.exe", p}, {"4.exe", p}, {"5.exe", p}});
  ArchiveLimits three_members;
  three_members.max_members = 3;
  ArchiveFindings f = scan(five, "t.zip", three_members);
  EXPECT_EQ(f.lines.size(), 3u);
  ASSERT_EQ(f.unreadable.size(), 1u);
  EXPECT_EQ(f.unreadable[0].path, "t.zip");
  EXPECT_NE(f.unreadable[0].reason.find("more than 3 members"), std::string::npos);

  // A high-ratio member: 32 MiB of zeros in a few KiB of xz, before a PE.
  const std::string bomb = make_archive(
      ArchiveKind::kTarXz,
      {{"zeros.bin", std::string(32 << 20, '\0')}, {"after.exe", p}});
  f = scan(bomb, "b.tar.xz");
  EXPECT_TRUE(f.lines.empty());
  ASSERT_FALSE(f.unreadable.empty());
  EXPECT_EQ(f.unreadable[0].path, "b.tar.xz!/zeros.bin");
  EXPECT_NE(f.unreadable[0].reason.find("ratio"), std::string::npos)
      << reasons(f);

  ArchiveLimits small_budget;
  small_budget.max_unpacked = 1 << 20;
  f = scan(five, "t.zip", small_budget);
  EXPECT_EQ(f.lines.size(), 5u);  // 10,000 bytes fit
}

TEST(ArchiveScan, BytesPassedOverBySeekingAreNotUnpacked) {
  // 3 MiB that is no PE file, then a PE file, under a 1 MiB limit: where
  // the format lets the reader seek past the big member it costs nothing;
  // where it has to be unpacked to get past it, it counts.
  const std::string p = pe(2000, 500);
  const std::vector<Member> members = {{"big.bin", fill(3 << 20, 5)},
                                       {"after.exe", p}};
  ArchiveLimits small_budget;
  small_budget.max_unpacked = 1 << 20;
  const struct {
    ArchiveKind kind;
    const char* name;
    bool passed_over;
  } cases[] = {
      {ArchiveKind::kTar, "tar", true},
      {ArchiveKind::kZipStored, "stored zip", true},
      {ArchiveKind::kIso9660, "iso9660", true},
      {ArchiveKind::kZip, "zip", true},  // members packed one by one
      {ArchiveKind::kTarGz, "tar.gz", false},
      {ArchiveKind::k7z, "7z", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ArchiveFindings f =
        scan(make_archive(c.kind, members), "t", small_budget);
    if (c.passed_over) {
      EXPECT_EQ(texts(f.lines),
                (std::vector<std::string>{"t!/after.exe|" + file_key(p)}));
      EXPECT_TRUE(f.unreadable.empty()) << reasons(f);
    } else {
      EXPECT_TRUE(f.lines.empty());
      ASSERT_FALSE(f.unreadable.empty());
      EXPECT_NE(f.unreadable[0].reason.find("unpacked-size limit of 1 MiB"),
                std::string::npos)
          << reasons(f);
    }
  }
}

TEST(ArchiveScan, DefaultRatioStopsADeflateBomb) {
  // Deflate packs zeros at most about 1030:1: the default ratio has to lie
  // well below that to stop zeros that are unpacked at all: a gzip stream,
  // or a zip member that is read through (a PE file padded with zeros).
  std::string padded = pe(2000, 500);
  padded.resize(64 << 20, '\0');
  const struct {
    ArchiveKind kind;
    const char* member;
    std::string data;
  } bombs[] = {
      {ArchiveKind::kTarGz, "zeros.bin", std::string(64 << 20, '\0')},
      {ArchiveKind::kZip, "padded.exe", padded},
  };
  for (const auto& b : bombs) {
    SCOPED_TRACE(b.member);
    const ArchiveFindings f = scan(
        make_archive(b.kind, {{b.member, b.data}, {"after.exe", pe(2000, 500)}}),
        "b");
    ASSERT_FALSE(f.unreadable.empty());
    EXPECT_EQ(f.unreadable[0].path, std::string("b!/") + b.member);
    EXPECT_NE(f.unreadable[0].reason.find("ratio above 100:1"), std::string::npos)
        << reasons(f);
  }
  // Software packs far below the default: an installer-like member of
  // repeated text still comes through.
  std::string text;
  while (text.size() < (4 << 20))
    text += "Copyright (c) example. " + std::to_string(text.size()) + "\n";
  const ArchiveFindings ok = scan(
      make_archive(ArchiveKind::kTarGz, {{"eula.txt", text}, {"a.exe", pe(2000, 500)}}),
      "ok.tar.gz");
  EXPECT_TRUE(ok.unreadable.empty()) << reasons(ok);
  EXPECT_EQ(ok.lines.size(), 1u);
}

TEST(ArchiveScan, ArMembersWithoutTypeBitsAreFiles) {
  // GNU ar's deterministic mode (Debian's default) writes "644", no type.
  const std::string p = pe(2000, 500);
  const auto header = [](const std::string& name, std::size_t size,
                         const char* mode) {
    char h[61];
    std::snprintf(h, sizeof h, "%-16s%-12s%-6s%-6s%-8s%-10zu`\n",
                  (name + "/").c_str(), "0", "0", "0", mode, size);
    return std::string(h, 60);
  };
  const std::string ar = "!<arch>\n" + header("a.dll", p.size(), "644") + p +
                         header("b.dll", p.size(), "100644") + p;
  const ArchiveFindings f = scan(ar, "t.a");
  EXPECT_TRUE(f.unreadable.empty()) << reasons(f);
  EXPECT_EQ(texts(f.lines), (std::vector<std::string>{"t.a!/a.dll|" + file_key(p),
                                                      "t.a!/b.dll|" + file_key(p)}));
  EXPECT_EQ(f.members, 2u);
}

TEST(ArchiveScan, ProgressHearsEachMemberInOrder) {
  struct Recorder : MemberProgress {
    std::vector<std::string> paths;
    void reading(const std::string& path) override { paths.push_back(path); }
  } recorder;
  const std::string inner = make_archive(ArchiveKind::kZip, {{"x.dll", pe(2000, 500)}});
  const std::string outer = make_archive(
      ArchiveKind::kTar, {{"a.exe", pe(2000, 500)}, {"in.zip", inner}, {"c.txt", "c"}});
  SpanSource source(outer.data(), outer.size());
  auto scratch = std::make_unique<FingerprintScratch>();
  ArchiveFindings findings;
  scan_archive(source, outer.size(), "o.tar", {}, *scratch, findings, &recorder);
  EXPECT_EQ(recorder.paths,
            (std::vector<std::string>{"o.tar!/a.exe", "o.tar!/in.zip",
                                      "o.tar!/in.zip!/x.dll", "o.tar!/c.txt"}));
}

TEST(ArchiveScan, TheWalkShowsTheMemberBeingRead) {
  // Inline, the scan runs on the walk's thread and tells the host at once.
  struct Recorder : Host {
    std::vector<std::string> members;
    void reading_member(const std::string& path) override {
      members.push_back(path);
    }
  } host;
  test::TempDir tree;
  test::put_bytes(tree / "a.zip",
                  make_archive(ArchiveKind::kZip,
                               {{"x.dll", pe(2000, 500)}, {"y.txt", "y"}}));
  std::vector<SignatureLine> lines;
  WalkOptions options;
  options.archives = true;
  options.io = IoMode::kSync;
  scan_directorycrc(tree.path(), kAllFilesPattern, lines, host, options);
  EXPECT_EQ(host.members, (std::vector<std::string>{tree / "a.zip!/x.dll",
                                                    tree / "a.zip!/y.txt"}));
}

TEST(ArchiveScan, NestedBombEndsAtTheBudget) {
  // 16^3 MiB of zeros if fully unpacked.
  const std::string level = test::nested_zip_bomb();
  ArchiveLimits limits;
  limits.max_depth = 4;
  limits.max_unpacked = 64 << 20;
  const ArchiveFindings f = scan(level, "bomb.zip", limits);
  ASSERT_FALSE(f.unreadable.empty());
  EXPECT_NE(f.unreadable.back().reason.find("unpacked-size limit"),
            std::string::npos)
      << reasons(f);
  EXPECT_LT(f.members, 16u * 16u * 16u);
}

}  // namespace
}  // namespace varniskii
