#include "core/key_cache.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <string>
#include <vector>

#include "core/crc32.h"
#include "core/file_stamps.h"
#include "core/key_cache_file.h"
#include "tests/core/pe_builder.h"
#include "tests/core/test_files.h"

namespace varniskii {
namespace {

using test::TempDir;

constexpr std::int64_t kDay = 86400 * kStampsPerSecond;
// A scan in 1971, a year into the days the cache counts (Windows' clock
// counts from 1601); files changed a day before it.
constexpr std::int64_t kScan = (kStampEpochDays + 365) * kDay + 1234;
constexpr std::int64_t kChanged = kScan - kDay;

FileStamps stamps_of(std::uint64_t inode, std::int64_t size = 768) {
  FileStamps s;
  s.identity = {2049, inode, 0};
  s.size = size;
  s.mtime = kChanged;
  s.ctime = kChanged + 5;
  s.trusted = true;
  return s;
}

struct Found {
  bool hit = false;
  FileOutcome outcome;
  ArchiveFindings findings;
};

Found find(KeyCache& cache, const FileStamps& stamps,
           const ArchiveLimits* archives = nullptr,
           const std::string& path = "/t/a.exe") {
  Found f;
  f.hit = cache.find(stamps, archives, path, f.outcome, f.findings);
  return f;
}

// Every key comes back byte for byte, whether or not it has the usual
// shape the file keeps it in compactly.
TEST(KeyCache, KeysComeBackExactly) {
  struct Case {
    const char* what;
    std::int64_t size;
    std::string key;
  } cases[] = {
      {"usual", 768, "64512512256768CE5BF46C"},
      {"negative size field", 2147484416, "645125122562147483648" "CE5BF46C"},
      {"size field past 4 GiB", (std::int64_t{4} << 30) + 768,
       "64512512256768C6652F32"},
      {"size digits not at the end", 768, "64512512256999CE5BF46C"},
      {"lowercase checksum", 768, "64512512256768ce5bf46c"},
      {"checksum text of a failure", 768, "64512512256768error000"},
      {"shorter than a checksum", 768, "768"},
      {"only size and checksum", 768, "768CE5BF46C"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KeyCache cache(kScan);
    FileStamps s = stamps_of(7, c.size);
    cache.record(s, nullptr, "/t/a.exe", FileOutcome::admitted(c.key), nullptr);
    // Through the file's form as well as in memory.
    KeyCache reread(kScan);
    ASSERT_TRUE(reread.load(KeyCache::header() + cache.changed_records()));
    for (KeyCache* from : {&cache, &reread}) {
      const Found f = find(*from, s);
      ASSERT_TRUE(f.hit);
      EXPECT_EQ(f.outcome.status, FileStatus::kAdmitted);
      EXPECT_EQ(f.outcome.key, c.key);
    }
  }
}

// Any stamp that moved, or another file, is a miss: the file is read.
TEST(KeyCache, AnyChangedStampIsAMiss) {
  KeyCache cache(kScan);
  const FileStamps s = stamps_of(7);
  cache.record(s, nullptr, "/t/a.exe", FileOutcome::admitted("k"), nullptr);
  ASSERT_TRUE(find(cache, s).hit);
  struct Case {
    const char* what;
    void (*change)(FileStamps&);
  } cases[] = {
      {"device", [](FileStamps& t) { t.identity.volume++; }},
      {"inode", [](FileStamps& t) { t.identity.index++; }},
      {"high half of a 128-bit id", [](FileStamps& t) { t.identity.index_high = 1; }},
      {"size", [](FileStamps& t) { t.size++; }},
      {"mtime by 1 ns", [](FileStamps& t) { t.mtime++; }},
      {"ctime by 1 ns", [](FileStamps& t) { t.ctime++; }},
      {"untrusted file system", [](FileStamps& t) { t.trusted = false; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FileStamps changed = s;
    c.change(changed);
    EXPECT_FALSE(find(cache, changed).hit);
  }
  // The entry of a file kept with archives is not the one without.
  ArchiveLimits limits;
  EXPECT_FALSE(find(cache, s, &limits).hit);
}

// Never recorded: what a later change could hide behind equal stamps, and
// what did not come from reading the file whole.
TEST(KeyCache, OutcomesThatCannotBeBelievedAreNotKept) {
  struct Case {
    const char* what;
    FileStamps stamps;
    FileOutcome outcome;
  } cases[] = {
      {"mtime within the granularity before the scan",
       [] { auto s = stamps_of(1); s.mtime = kScan - kStampGranularity + 1; return s; }(),
       FileOutcome::admitted("k")},
      {"ctime within the granularity before the scan",
       [] { auto s = stamps_of(2); s.ctime = kScan - 1; return s; }(),
       FileOutcome::admitted("k")},
      {"mtime after the scan began",
       [] { auto s = stamps_of(3); s.mtime = kScan + kDay; return s; }(),
       FileOutcome::skipped()},
      {"untrusted file system",
       [] { auto s = stamps_of(4); s.trusted = false; return s; }(),
       FileOutcome::admitted("k")},
      {"no identity",
       [] { auto s = stamps_of(5); s.identity = {}; return s; }(),
       FileOutcome::admitted("k")},
      {"unreadable", stamps_of(6), FileOutcome::read_error(EIO)},
      {"gone", stamps_of(7), FileOutcome::failed(ENOENT)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KeyCache cache(kScan);
    cache.record(c.stamps, nullptr, "/t/a.exe", c.outcome, nullptr);
    FileStamps trusted = c.stamps;
    trusted.trusted = true;
    EXPECT_FALSE(find(cache, trusted).hit);
    EXPECT_EQ(cache.changed_records(), "");
  }
  // Just outside the granularity is settled.
  KeyCache cache(kScan);
  FileStamps s = stamps_of(9);
  s.mtime = s.ctime = kScan - kStampGranularity - 1;
  cache.record(s, nullptr, "/t/a.exe", FileOutcome::skipped(), nullptr);
  const Found f = find(cache, s);
  ASSERT_TRUE(f.hit);
  EXPECT_EQ(f.outcome.status, FileStatus::kSkipped);
}

#if VARNISKII_ARCHIVES
// An archive's members are kept by their names inside it, so the file
// found under another name gives lines under that name; other limits, or
// a member that could not be read, mean reading it again.
TEST(KeyCache, ArchiveMembersFollowTheArchiveAndItsLimits) {
  ArchiveLimits limits;
  ArchiveFindings findings;
  findings.members = 3;
  findings.lines = {{"/t/a.zip!/bin/x.dll", "k1"},
                    {"/t/a.zip!/in.7z!/y.exe", "k2"}};
  KeyCache cache(kScan);
  const FileStamps s = stamps_of(7);
  cache.record(s, &limits, "/t/a.zip", FileOutcome::skipped(), &findings);

  KeyCache reread(kScan);
  ASSERT_TRUE(reread.load(KeyCache::header() + cache.changed_records()));
  const Found f = find(reread, s, &limits, "/u/b.zip");
  ASSERT_TRUE(f.hit);
  EXPECT_EQ(f.outcome.status, FileStatus::kSkipped);
  EXPECT_EQ(f.findings.members, 3u);
  ASSERT_EQ(f.findings.lines.size(), 2u);
  EXPECT_EQ(f.findings.lines[0].left, "/u/b.zip!/bin/x.dll");
  EXPECT_EQ(f.findings.lines[0].key, "k1");
  EXPECT_EQ(f.findings.lines[1].left, "/u/b.zip!/in.7z!/y.exe");
  EXPECT_TRUE(f.findings.unreadable.empty());

  for (int which = 0; which < 4; ++which) {
    ArchiveLimits other = limits;
    if (which == 0) other.max_depth = 2;
    if (which == 1) other.max_unpacked = 1 << 20;
    if (which == 2) other.max_members = 10;
    if (which == 3) other.max_ratio = 1000;
    EXPECT_FALSE(find(reread, s, &other).hit) << which;
  }
  EXPECT_FALSE(find(reread, s, nullptr).hit);

  KeyCache partial(kScan);
  findings.unreadable.push_back({"/t/a.zip!/secret.exe", "encrypted"});
  partial.record(s, &limits, "/t/a.zip", FileOutcome::skipped(), &findings);
  EXPECT_FALSE(find(partial, s, &limits, "/t/a.zip").hit);
}
#endif

// A cache of another kind is no cache; a damaged one is believed only up
// to the damage, whatever byte is hit and wherever it is cut.
TEST(KeyCache, DamageAndStrangersAreNeverBelieved) {
  KeyCache cache(kScan);
  for (std::uint64_t i = 1; i <= 3; ++i)
    cache.record(stamps_of(i), nullptr, "/t/a.exe",
                 FileOutcome::admitted("64512512256768CE5BF4" + std::to_string(i) + "C"),
                 nullptr);
  const std::string whole = KeyCache::header() + cache.changed_records();

  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string bytes = whole;
    const std::size_t at = bytes.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return bytes.replace(at, from.size(), to);
  };
  // Another format, a newer program, another key definition, no header.
  const std::string strangers[] = {
      replaced("format 1\n", "format 2\n"),
      replaced("program ", "program 9"),
      replaced("key 1\n", "key 2\n"),
      std::string("not a cache at all"),
      whole.substr(0, KeyCache::header().size() - 1),
  };
  for (const std::string& stranger : strangers) {
    KeyCache read(kScan);
    EXPECT_FALSE(read.load(stranger));
    EXPECT_EQ(read.entries(), 0u);
  }

  auto check_believed = [&](KeyCache& read) {
    for (std::uint64_t i = 1; i <= 3; ++i) {
      const Found f = find(read, stamps_of(i));
      if (f.hit) EXPECT_EQ(f.outcome.key, find(cache, stamps_of(i)).outcome.key);
    }
  };
  for (std::size_t cut = 0; cut < whole.size(); ++cut) {
    KeyCache read(kScan);
    std::size_t good = 0;
    const bool sound = read.load(whole.substr(0, cut), &good);
    // Sound only when cut between whole records (a torn one is not).
    EXPECT_EQ(sound, good == cut) << cut;
    EXPECT_LE(good, cut);
    if (cut > 0 && cut < KeyCache::header().size()) EXPECT_FALSE(sound) << cut;
    if (cut == whole.size() - 1) EXPECT_FALSE(sound);
    check_believed(read);
  }
  for (std::size_t at = KeyCache::header().size(); at < whole.size(); ++at) {
    std::string damaged = whole;
    damaged[at] = static_cast<char>(damaged[at] ^ 0x10);
    KeyCache read(kScan);
    EXPECT_FALSE(read.load(damaged)) << at;
    check_believed(read);
  }
}

// A record whose checksum holds but whose fields do not parse (written
// by no scan: made by hand) ends the sound part like damage does.
TEST(KeyCache, RecordsThatDoNotParseAreNotBelieved) {
  auto record_of = [](const std::string& fields) {
    std::string out(1, static_cast<char>(fields.size()));  // one-byte size
    out += fields;
    std::uint32_t crc = ~crc_add(0xFFFFFFFFu,
                                 reinterpret_cast<const std::uint8_t*>(fields.data()),
                                 fields.size());
    for (int i = 0; i < 4; ++i, crc >>= 8) out += static_cast<char>(crc & 0xFF);
    return out;
  };
  // Flags, volume, inode, high inode, size, mtime, ctime delta, day, and
  // a skipped file's outcome.
  const std::string good = std::string("\0\x01\x02\0\x05\x06\x00\x07\0", 9);
  const std::string ten_more(10, '\x80');
  const struct {
    const char* name;
    std::string fields;
  } cases[] = {
      {"no fields", ""},
      {"flags alone", std::string(1, '\0')},
      {"a field short", good.substr(0, 7)},
      {"a field cut", good.substr(0, 6) + "\x80"},
      {"a field of eleven bytes", good.substr(0, 5) + ten_more + "\x01" + good.substr(6)},
      {"a flag no file holds", "\x02" + good.substr(1)},
  };
  KeyCache check(kScan);
  ASSERT_TRUE(check.load(KeyCache::header() + record_of(good)));
  EXPECT_EQ(check.entries(), 1u);
  for (const auto& c : cases) {
    KeyCache read(kScan);
    std::size_t good_bytes = 0;
    const std::string sound = KeyCache::header() + record_of(good);
    EXPECT_FALSE(read.load(sound + record_of(c.fields), &good_bytes)) << c.name;
    EXPECT_EQ(good_bytes, sound.size()) << c.name;
    EXPECT_EQ(read.entries(), 1u) << c.name;
  }
}

// A file recorded again by a later scan is found by its latest record
// however the records lie in the file: a rescan first tries the record
// after the one it found before, where the older record may be, and
// compaction keeps the latest alone. (An older record still holds for
// the stamps it was kept under.)
TEST(KeyCache, TheLatestRecordOfAFileWins) {
  FileStamps changed = stamps_of(2);
  changed.mtime -= 7;
  KeyCache first(kScan);
  for (std::uint64_t i = 1; i <= 3; ++i)
    first.record(stamps_of(i), nullptr, "/t/a.exe",
                 FileOutcome::admitted("old" + std::to_string(i)), nullptr);
  KeyCache second(kScan);
  second.record(changed, nullptr, "/t/b.exe", FileOutcome::admitted("new2"),
                nullptr);
  const std::string appended =
      KeyCache::header() + first.changed_records() + second.changed_records();

  KeyCache read(kScan);
  ASSERT_TRUE(read.load(appended));
  EXPECT_EQ(find(read, stamps_of(1)).outcome.key, "old1");
  EXPECT_EQ(find(read, changed).outcome.key, "new2");
  EXPECT_EQ(find(read, stamps_of(3)).outcome.key, "old3");
  const Found older = find(read, stamps_of(2));
  EXPECT_TRUE(!older.hit || older.outcome.key == "old2");
  EXPECT_EQ(read.entries(), 3u);

  // This scan records it once more; then only that record survives.
  FileStamps again = changed;
  again.ctime -= 3;
  EXPECT_EQ(find(read, stamps_of(1)).outcome.key, "old1");
  read.record(again, nullptr, "/t/c.exe", FileOutcome::skipped(), nullptr);
  EXPECT_FALSE(find(read, changed).hit);
  EXPECT_EQ(find(read, again).outcome.status, FileStatus::kSkipped);
  KeyCache compacted(kScan);
  ASSERT_TRUE(compacted.load(read.compacted()));
  EXPECT_EQ(compacted.entries(), 3u);
  EXPECT_EQ(find(compacted, stamps_of(1)).outcome.key, "old1");
  EXPECT_FALSE(find(compacted, stamps_of(2)).hit);
  EXPECT_FALSE(find(compacted, changed).hit);
  EXPECT_EQ(find(compacted, again).outcome.status, FileStatus::kSkipped);
  EXPECT_EQ(find(compacted, stamps_of(3)).outcome.key, "old3");
  EXPECT_LT(read.compacted().size(), appended.size());
}

// Entries not seen for kCacheKeepDays go at the next compaction; a hit
// keeps an entry alive.
TEST(KeyCache, EntriesNotSeenForLongAreDropped) {
  KeyCache first(kScan);
  first.record(stamps_of(1), nullptr, "/t/a.exe", FileOutcome::skipped(), nullptr);
  first.record(stamps_of(2), nullptr, "/t/b.exe", FileOutcome::skipped(), nullptr);
  const std::string bytes = first.compacted();

  KeyCache later(kScan + 40 * kDay);
  ASSERT_TRUE(later.load(bytes));
  ASSERT_TRUE(find(later, stamps_of(2)).hit);  // seen again on day 40
  const std::string refreshed = later.compacted();

  KeyCache much_later(kScan + (kCacheKeepDays + 20) * kDay);
  ASSERT_TRUE(much_later.load(refreshed));
  EXPECT_TRUE(much_later.wants_compaction() || much_later.entries() > 0);
  KeyCache after(kScan + (kCacheKeepDays + 20) * kDay);
  ASSERT_TRUE(after.load(much_later.compacted()));
  EXPECT_FALSE(find(after, stamps_of(1)).hit);
  EXPECT_TRUE(find(after, stamps_of(2)).hit);
}

class KeyCacheFileTest : public ::testing::Test {
 protected:
  TempDir tmp_;
  std::string path_ = tmp_ / "sub/keys";
};

// A save that finds another scan's records keeps them; one that finds a
// damaged tail (a scan killed while appending) rewrites the file whole.
TEST_F(KeyCacheFileTest, SavesKeepOtherScansAndMendDamage) {
  KeyCacheFile one(path_, kScan);
  KeyCacheFile two(path_, kScan);  // both read before either saved
  one.cache().record(stamps_of(1), nullptr, "/t/a", FileOutcome::admitted("k1"), nullptr);
  two.cache().record(stamps_of(2), nullptr, "/t/b", FileOutcome::admitted("k2"), nullptr);
  ASSERT_EQ(one.save(), 0);
  ASSERT_EQ(two.save(), 0);
  {
    KeyCacheFile again(path_, kScan);
    EXPECT_EQ(find(again.cache(), stamps_of(1)).outcome.key, "k1");
    EXPECT_EQ(find(again.cache(), stamps_of(2)).outcome.key, "k2");
  }
  // A torn last record, then a save: sound again, nothing lost but it.
  std::string bytes = test::read_bytes(path_);
  test::put_bytes(path_, bytes + bytes.substr(KeyCache::header().size(), 5));
  KeyCacheFile three(path_, kScan);
  three.cache().record(stamps_of(3), nullptr, "/t/c", FileOutcome::admitted("k3"), nullptr);
  ASSERT_EQ(three.save(), 0);
  KeyCache check(kScan);
  EXPECT_TRUE(check.load(test::read_bytes(path_)));
  for (int i = 1; i <= 3; ++i)
    EXPECT_EQ(find(check, stamps_of(i)).outcome.key, "k" + std::to_string(i));
}

// A scan's records fill blocks of 2 MiB, one record larger than a
// block taking one of its own: every record is found in memory, after a
// save, and when another scan's save carries them over.
TEST_F(KeyCacheFileTest, EveryRecordOfALargeScanIsFound) {
  constexpr std::uint64_t kFiles = 40000;
  const std::string huge(3 << 20, 'K');  // 3 MiB
  auto key_of = [&](std::uint64_t i) {
    return i == kFiles / 2 ? huge : "64512512256768CE5" + std::to_string(i);
  };
  KeyCacheFile other(path_, kScan);  // reads before the large save
  {
    KeyCacheFile large(path_, kScan);
    for (std::uint64_t i = 1; i <= kFiles; ++i)
      large.cache().record(stamps_of(i), nullptr, "/t/a.exe",
                           FileOutcome::admitted(key_of(i)), nullptr);
    ASSERT_GE(large.cache().changed_blocks().size(), 3u);
    for (std::uint64_t i = 1; i <= kFiles; i += 997)
      ASSERT_EQ(find(large.cache(), stamps_of(i)).outcome.key, key_of(i)) << i;
    ASSERT_EQ(find(large.cache(), stamps_of(kFiles / 2)).outcome.key, huge);
    ASSERT_EQ(large.save(), 0);
  }
  other.cache().record(stamps_of(kFiles + 1), nullptr, "/t/b.exe",
                       FileOutcome::admitted("k"), nullptr);
  ASSERT_EQ(other.save(), 0);
  KeyCacheFile again(path_, kScan);
  EXPECT_EQ(again.cache().entries(), kFiles + 1);
  for (std::uint64_t i = 1; i <= kFiles; ++i)
    ASSERT_EQ(find(again.cache(), stamps_of(i)).outcome.key, key_of(i)) << i;
  EXPECT_EQ(find(again.cache(), stamps_of(kFiles + 1)).outcome.key, "k");
}

// A hit on an entry recorded a week ago or more records it again. Once the
// index is built, the older of the two records is passed over: taking it
// would record the entry again at every scan. The file, mapped where it
// lies, is left as it was.
TEST_F(KeyCacheFileTest, AnEntryRecordedAgainIsFoundByItsLatestRecord) {
  KeyCache first(kScan);
  first.record(stamps_of(1), nullptr, "/t/a.exe", FileOutcome::admitted("k"), nullptr);
  const std::string old_bytes = KeyCache::header() + first.changed_records();
  KeyCache week_later(kScan + kCacheRefreshDays * kDay);
  ASSERT_TRUE(week_later.load(old_bytes));
  ASSERT_EQ(find(week_later, stamps_of(1)).outcome.key, "k");
  ASSERT_TRUE(week_later.changed());
  const std::string bytes = old_bytes + week_later.changed_records();
  const std::string path = tmp_ / "keys";
  test::put_bytes(path, bytes);
  {
    KeyCacheFile file(path, kScan + (kCacheRefreshDays + 1) * kDay);
    EXPECT_EQ(file.cache().entries(), 1u);  // builds the index
    EXPECT_EQ(find(file.cache(), stamps_of(1)).outcome.key, "k");
    EXPECT_FALSE(file.cache().changed());
    EXPECT_EQ(file.save(), 0);
  }
  EXPECT_EQ(test::read_bytes(path), bytes);
}

#ifndef _WIN32
// Scans saving at once, over and over, lose none of each other's entries.
TEST_F(KeyCacheFileTest, ConcurrentWritersLoseNothing) {
  constexpr int kWriters = 4, kRounds = 25;
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (int r = 0; r < kRounds; ++r) {
        KeyCacheFile file(path_, kScan);
        const std::uint64_t inode = static_cast<std::uint64_t>(w * 1000 + r);
        file.cache().record(stamps_of(inode), nullptr, "/t/x",
                            FileOutcome::admitted("k" + std::to_string(inode)),
                            nullptr);
        if (file.save() != 0) ::_exit(1);
      }
      ::_exit(0);
    }
    children.push_back(pid);
  }
  for (const pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  KeyCache check(kScan);
  EXPECT_TRUE(check.load(test::read_bytes(path_)));
  EXPECT_EQ(check.entries(), static_cast<std::size_t>(kWriters * kRounds));
  for (int w = 0; w < kWriters; ++w)
    for (int r = 0; r < kRounds; ++r) {
      const std::uint64_t inode = static_cast<std::uint64_t>(w * 1000 + r);
      EXPECT_EQ(find(check, stamps_of(inode)).outcome.key,
                "k" + std::to_string(inode));
    }
}

TEST(KeyCachePath, PerUserFolder) {
  EXPECT_EQ(choose_cache_path("/x/cache", "/home/u"), "/x/cache/varniskii/keys");
  EXPECT_EQ(choose_cache_path("/x/cache/", "/home/u"), "/x/cache/varniskii/keys");
  EXPECT_EQ(choose_cache_path("relative", "/home/u"), "/home/u/.cache/varniskii/keys");
  EXPECT_EQ(choose_cache_path(nullptr, "/home/u"), "/home/u/.cache/varniskii/keys");
  EXPECT_EQ(choose_cache_path(nullptr, nullptr), "");
}
#endif

}  // namespace
}  // namespace varniskii
