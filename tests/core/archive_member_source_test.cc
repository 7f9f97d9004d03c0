// MemberSource against a member's bytes read directly: every read it
// serves equals the same read of the whole bytes, and every read it cannot
// serve for certain leaves it failed, never quietly wrong.
#include "core/archive_member_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace varniskii {
namespace {

// Hands out data in uneven pieces, as a decoder does; fails after
// fail_after bytes when set.
class PieceStream final : public MemberStream {
 public:
  // The default of -1 means the stream never fails.
  explicit PieceStream(std::string data, long fail_after = -1)
      : data_(std::move(data)), fail_after_(fail_after) {}
  long read(void* buffer, std::size_t count) override {
    // Tested only when a call starts, so a piece may run past fail_after; the next call is the one
    // that fails.
    if (fail_after_ >= 0 && static_cast<std::int64_t>(at_) >= fail_after_) {
      error_ = Error::reason("decoder failed");
      return -1;
    }
    // Piece sizes depend on the position: with a large count they run 1000, 2000, 4000, 8000, then
    // 8081 at offset 15000. At the end of the data the piece is 0, which signals the end.
    const std::size_t piece = std::min({count, data_.size() - at_,
                                        std::size_t{1000} + at_ % 7919});
    std::copy_n(data_.data() + at_, piece, static_cast<char*>(buffer));
    at_ += piece;
    return static_cast<std::int64_t>(piece);
  }
  // The count is ignored and any skip lands at the end of the data. A later read then gives 0, or
  // fails if fail_after is set and not above the size.
  bool skip(std::uint64_t) override {
    at_ = data_.size();
    return true;
  }
  const Error& error() const override { return error_; }

 private:
  std::string data_;
  long fail_after_;
  std::size_t at_ = 0;
  Error error_;
};

// A fixed seed gives the same bytes on each run, and varied bytes let a read from the wrong offset
// show up. The top byte is taken because the low bits of such a generator repeat after short
// periods.
std::string pattern_bytes(std::size_t size) {
  std::string s(size, '\0');
  std::uint32_t x = 12345;
  for (char& c : s) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  return s;
}

struct Read {
  std::uint64_t offset;
  std::size_t count;
};

struct Case {
  const char* name;
  std::size_t size;
  // Whether the test calls keep_all before the first read, which the cases with backward reads
  // need.
  bool keep_all;
  std::vector<Read> reads;
};

// Reads the source serves: the head, forward skips, and with keep_all any
// order, also past the end (short reads there, as for a file).
const Case kServed[] = {
    {"headers in head, entry far in", 300000, false,
     {{0, 4096}, {128, 248}, {200000, 8192}}},
    {"entry straddles the head's end", 100000, false,
     {{0, 4096}, {65000, 8192}}},
    {"read ends past the member", 70000, false, {{0, 4096}, {68000, 8192}}},
    {"headers beyond head, entry before them", 300000, true,
     {{0, 4096}, {150000, 248}, {150248, 400}, {70000, 8192}}},
    {"kept member read backwards and again", 200000, true,
     {{190000, 100}, {66000, 5000}, {0, 10}, {199990, 100}}},
    {"small member", 700, false, {{0, 4096}, {300, 8192}}},
};

TEST(MemberSource, ServesEveryReadLikeTheWholeBytes) {
  for (const Case& c : kServed) {
    SCOPED_TRACE(c.name);
    const std::string data = pattern_bytes(c.size);
    PieceStream stream(data);
    MemberSource source(stream, static_cast<std::int64_t>(c.size));
    if (c.keep_all) ASSERT_TRUE(source.keep_all());
    for (const Read& r : c.reads) {
      std::string got(r.count, '\0');
      const std::int64_t n = source.read_at(got.data(), r.count, r.offset);
      // The expected count is cut at the member's end as for a file: 8192 bytes at 68000 of 70000
      // give 2000, and an offset at or past the end gives 0.
      const std::size_t want =
          r.offset >= data.size()
              ? 0
              : std::min<std::size_t>(r.count, data.size() - r.offset);
      ASSERT_EQ(n, static_cast<std::int64_t>(want)) << "at " << r.offset;
      EXPECT_EQ(got.substr(0, want), data.substr(r.offset, want));
    }
    // Having served its reads, the source must also confirm that the stream held exactly the
    // declared size.
    EXPECT_TRUE(source.finish()) << source.error().text();
    EXPECT_FALSE(source.failed());
  }
}

// Without keep_all, reading at 150000 gives up the bytes passed on the way, so going back to 70000
// has to return -1 rather than other bytes.
TEST(MemberSource, ReadBackPastUnkeptBytesFails) {
  const std::string data = pattern_bytes(300000);
  PieceStream stream(data);
  MemberSource source(stream, 300000);
  char buffer[248];
  ASSERT_EQ(source.read_at(buffer, sizeof buffer, 150000), 248);
  EXPECT_EQ(source.read_at(buffer, sizeof buffer, 70000), -1);
  EXPECT_TRUE(source.failed());
  EXPECT_NE(source.error().text().find("passed"), std::string::npos);
  // Once failed, it stays failed: the key from it must not be used.
  EXPECT_FALSE(source.finish());
  // Asking to keep the bytes after the failure cannot revive the source either.
  EXPECT_FALSE(source.keep_all());
}

// No read_at is made here, so a wrong size has to come out by finish even when the caller never
// touched the missing or surplus bytes.
TEST(MemberSource, SizeMustMatchTheHeader) {
  struct SizeCase {
    const char* name;
    std::size_t data;
    std::int64_t declared;
    bool ok;
  } cases[] = {
      {"exact", 90000, 90000, true},
      {"fewer bytes than declared, inside the head", 1000, 2000, false},
      {"fewer bytes than declared, past the head", 90000, 100000, false},
      {"more bytes than declared", 90000, 80000, false},
      {"no size declared: counted", 90000, -1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PieceStream stream(pattern_bytes(c.data));
    MemberSource source(stream, c.declared);
    // With -1 there is no size to check against, so the bytes are kept and counted instead, and
    // finish has to succeed.
    if (c.declared < 0) ASSERT_TRUE(source.keep_all());
    EXPECT_EQ(source.finish(), c.ok) << source.error().text();
    if (c.ok) EXPECT_EQ(source.size(), static_cast<std::int64_t>(c.data));
  }
}

TEST(MemberSource, UndeclaredSizeIsCountedAndKept) {
  const std::string data = pattern_bytes(150000);
  PieceStream stream(data);
  MemberSource source(stream, -1);
  ASSERT_TRUE(source.keep_all());
  ASSERT_TRUE(source.finish());
  ASSERT_EQ(source.size(), 150000);
  std::string got(8192, '\0');
  // Reading still works after finish, and the counted size bounds it: 145000 + 8192 passes 150000,
  // so 5000 bytes come back.
  ASSERT_EQ(source.read_at(got.data(), got.size(), 145000), 5000);
  EXPECT_EQ(got.substr(0, 5000), data.substr(145000, 5000));
}

// The stream breaks at about 100000, before the wanted offset 150000. The read has to return -1
// and the source has to hand on the stream's own error text, not one of its own.
TEST(MemberSource, StreamFailureFailsTheSource) {
  PieceStream stream(pattern_bytes(200000), 100000);
  MemberSource source(stream, 200000);
  char buffer[8192];
  EXPECT_EQ(source.read_at(buffer, sizeof buffer, 150000), -1);
  EXPECT_EQ(source.error().text(), "decoder failed");
}

}  // namespace
}  // namespace varniskii
