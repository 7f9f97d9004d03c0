// A ByteSource over one archive member, whose data can only be read forward
// once. The key reads a member the way it reads a file: the first page,
// maybe the header block and section table further in, then the entry
// region. Memory stays bounded:
//  - the first 64 KiB (the head) are kept in memory, so the headers of
//    nearly every PE file are read from there;
//  - a read beyond what has been passed skips forward, discarding;
//  - after keep_all(), everything read beyond the head is also kept in an
//    anonymous temporary file (TempSpool), so any offset can be read
//    again: for members whose headers lie beyond the head (the entry read
//    may then go back), members whose header gives no size (read through
//    first to learn it) and nested archives (opened again from here).
// A read that would need bytes already passed and not kept fails, as does
// a member holding fewer or more bytes than its header says, or a failing
// stream: the source then stays failed, error() says why, and the caller
// must not use a key computed from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/archive_reader.h"
#include "core/byte_source.h"
#include "core/temp_spool.h"

namespace varniskii {

inline constexpr std::size_t kMemberHeadBytes = 64 * 1024;

class MemberSource final : public ByteSource {
 public:
  // declared_size: from the member's header, -1 when it gives none.
  MemberSource(MemberStream& stream, std::int64_t declared_size);

  // Reads the head (or the whole member when it is shorter).
  bool load_head();
  const std::vector<std::uint8_t>& head() const { return head_; }
  // Keeps every later byte; false (failed) when bytes past the head have
  // already been passed.
  bool keep_all();
  // Reads the member to its end and checks its size against the header;
  // a member without a declared size takes the count. The source still
  // serves what it kept.
  bool finish();
  // Done with a member whose remaining bytes matter to nobody: passes over
  // them without reading them where the format allows (finish() when they
  // are kept or the size is unknown).
  bool skip_rest();
  // The declared size, or after finish() the counted one; -1 before.
  std::int64_t size() const { return size_; }
  bool failed() const { return error_.failed(); }
  const Error& error() const { return error_; }

  std::int64_t read_at(void* buffer, std::size_t count, std::uint64_t offset) override;

 private:
  long pull(std::uint8_t* into, std::size_t count);
  bool skip_to(std::uint64_t position);
  // Keeps the first error; -1 with errno EIO, for read_at.
  long fail(Error error);
  long fail(std::string reason) { return fail(Error::reason(std::move(reason))); }
  std::uint8_t* scratch();

  MemberStream& stream_;
  std::int64_t size_;
  std::vector<std::uint8_t> head_;
  bool head_loaded_ = false;
  bool keep_ = false;
  bool ended_ = false;
  std::uint64_t position_ = 0;  // bytes taken from the stream
  TempSpool spool_;             // bytes from the end of the head on
  std::unique_ptr<std::uint8_t[]> scratch_;
  Error error_;
};

}  // namespace varniskii
