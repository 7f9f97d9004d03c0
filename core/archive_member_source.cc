/*
 * Serves reads by offset from a member stream that only moves forward. The first bytes stay in
 * head_; later ones are dropped once passed, unless keep_all was called in time to have them
 * copied to spool_. The head, skips and reads all take their bytes through pull, which moves
 * position_ on. finish and skip_rest bring the member to its end, and the first error met is the
 * one kept.
 */
#include "core/archive_member_source.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace varniskii {

namespace {
constexpr std::size_t kScratchBytes = 64 * 1024;
}  // namespace

MemberSource::MemberSource(MemberStream& stream, std::int64_t declared_size)
    : stream_(stream), size_(declared_size) {}

long MemberSource::fail(Error error) {
  if (error_.ok()) error_ = std::move(error);
  errno = EIO;
  return -1;
}

std::uint8_t* MemberSource::scratch() {
  if (!scratch_) scratch_.reset(new std::uint8_t[kScratchBytes]);
  return scratch_.get();
}

// One stream read may give fewer bytes than asked, so this goes on until count is reached; a
// smaller result therefore means the stream has ended.
long MemberSource::pull(std::uint8_t* into, std::size_t count) {
  std::size_t done = 0;
  while (done < count && !ended_) {
    const std::int64_t n = stream_.read(into + done, count - done);
    if (n < 0) return fail(stream_.error());
    if (n == 0) {
      ended_ = true;
      break;
    }
    // The head is not spooled, so offset 0 of the spool is the member's byte at head_.size().
    if (keep_ && head_loaded_ &&
        !spool_.append(into + done, static_cast<std::size_t>(n)))
      return fail(Error::system(
          errno, "cannot keep member bytes in a temporary file"));
    done += static_cast<std::size_t>(n);
    position_ += static_cast<std::uint64_t>(n);
  }
  return static_cast<std::int64_t>(done);
}

bool MemberSource::load_head() {
  if (head_loaded_) return !failed();
  const std::size_t want =
      size_ >= 0 ? static_cast<std::size_t>(std::min<std::int64_t>(
                       size_, static_cast<std::int64_t>(kMemberHeadBytes)))
                 : kMemberHeadBytes;
  head_.resize(want);
  const std::int64_t n = pull(head_.data(), want);
  // Set even after a failure, so that later calls report the error instead of reading the stream
  // again.
  head_loaded_ = true;
  if (n < 0) {
    head_.clear();
    return false;
  }
  head_.resize(static_cast<std::size_t>(n));
  if (static_cast<std::size_t>(n) < want && size_ >= 0)
    fail("member ends after " + std::to_string(n) + " of its " +
         std::to_string(size_) + " bytes");
  return !failed();
}

bool MemberSource::keep_all() {
  if (!load_head()) return false;
  // Bytes pulled past the head before keep_ was set are held nowhere, so keeping can no longer
  // start.
  if (position_ > head_.size()) {
    fail("member bytes already passed");
    return false;
  }
  keep_ = true;
  return true;
}

// An early end is no failure here; read_at notices it as a short count.
bool MemberSource::skip_to(std::uint64_t position) {
  while (position_ < position && !ended_) {
    const std::size_t step =
        std::min<std::uint64_t>(kScratchBytes, position - position_);
    if (pull(scratch(), step) < 0) return false;
  }
  return true;
}

bool MemberSource::finish() {
  if (!load_head()) return false;
  // Reads to the real end, not just to the declared size: 120 bytes under a header that says 100
  // must show as a mismatch.
  while (!ended_)
    if (pull(scratch(), kScratchBytes) < 0) return false;
  const auto total = static_cast<std::int64_t>(position_);
  if (size_ < 0) {
    size_ = total;
  } else if (total != size_) {
    fail("member holds " + std::to_string(total) + " bytes, its header says " +
         std::to_string(size_));
  }
  return !failed();
}

bool MemberSource::skip_rest() {
  if (keep_ || size_ < 0) return finish();
  if (!load_head()) return false;
  const auto size = static_cast<std::uint64_t>(size_);
  if (!ended_ && !stream_.skip(size > position_ ? size - position_ : 0)) {
    fail(stream_.error());
    return false;
  }
  // position_ does not count the skipped bytes; ended_ is what keeps later pulls off the stream.
  ended_ = true;
  return !failed();
}

std::int64_t MemberSource::read_at(void* buffer, std::size_t count,
                                   std::uint64_t offset) {
  if (!load_head()) return -1;
  if (size_ >= 0) {
    const auto size = static_cast<std::uint64_t>(size_);
    if (offset >= size) return 0;
    count = static_cast<std::size_t>(std::min<std::uint64_t>(count, size - offset));
  }
  auto* out = static_cast<std::uint8_t*>(buffer);
  const std::uint64_t head = head_.size();
  std::size_t done = 0;
  if (offset < head) {
    done = static_cast<std::size_t>(std::min<std::uint64_t>(count, head - offset));
    std::memcpy(out, head_.data() + offset, done);
  }
  if (done == count) return static_cast<std::int64_t>(done);
  // With a head of 100 bytes, 30 bytes at offset 90 take 10 from head_, leaving at = 100 and want
  // = 20, which is spool offset 0.
  const std::uint64_t at = offset + done;
  const std::size_t want = count - done;

  if (keep_) {
    if (!skip_to(at + want)) return -1;
    const std::int64_t n = spool_.read_at(out + done, want, at - head);
    if (n < 0)
      return fail(Error::system(errno, "cannot read kept member bytes"));
    done += static_cast<std::size_t>(n);
  } else {
    if (at < position_)
      return fail(Error::reason("member read out of order: offset " +
                                std::to_string(at) + " was passed and not kept"));
    if (!skip_to(at)) return -1;
    const std::int64_t n = pull(out + done, want);
    if (n < 0) return -1;
    done += static_cast<std::size_t>(n);
  }
  // count was cut to the declared size above, so a short result means missing bytes; with no
  // declared size it is simply the end.
  if (done < count && size_ >= 0)
    return fail("member ends after " + std::to_string(position_) +
                " of its " + std::to_string(size_) + " bytes");
  return static_cast<std::int64_t>(done);
}

}  // namespace varniskii
