// Reads archives through libarchive, from any ByteSource (a file's
// descriptor, a spooled member, bytes in memory): zip (self-extractors
// too), 7z, rar, rar5, cab, iso9660, tar, cpio, xar, lha and ar, under
// gzip, bzip2, xz, lzma, lzip, zstd, lz4, compress, uu or rpm. Detection is
// by content. Left out: mtree (its entries name files on this machine) and
// the filters libarchive runs as outside programs (lzop, lrzip, grzip).
//
// The reader enforces the per-archive limits: the unpacked bytes an outer
// archive may yield (a budget its nested archives share), the members of
// one archive and the ratio of unpacked to packed bytes. A limit ends the
// archive: read() fails and next() reports the end as fatal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/byte_source.h"
#include "core/error.h"

struct archive;

namespace varniskii {

struct ArchiveLimits {
  std::uint64_t max_unpacked = std::uint64_t{4} << 30;  // per outer archive
  std::uint64_t max_members = 100000;                   // per archive
  // Deflate tops out near 1030:1, so a bound at or above that never stops
  // a deflate bomb; archives of real software pack far below 100:1.
  std::uint64_t max_ratio = 100;  // unpacked : packed, per archive
  int max_depth = 3;               // the outer archive is depth 1
};

// The ratio limit applies once an archive has yielded this much: small
// archives of zeros are fine.
inline constexpr std::uint64_t kRatioGrace = std::uint64_t{1} << 20;

// The unpacked bytes an outer archive and its nested archives may still
// yield.
struct UnpackBudget {
  std::uint64_t left = 0;
  std::uint64_t limit = 0;
};

// The data of one member, read forward once.
class MemberStream {
 public:
  virtual ~MemberStream() = default;
  // Up to count bytes; 0 at the end of the member; -1 on failure, with the
  // reason in error().
  virtual long read(void* buffer, std::size_t count) = 0;
  // Passes over the member's remaining bytes (remaining of them) without
  // handing them out; false on failure, with the reason in error().
  virtual bool skip(std::uint64_t remaining) = 0;
  virtual const Error& error() const = 0;
};

// Bytes in memory, not owned.
class SpanSource final : public ByteSource {
 public:
  SpanSource(const void* data, std::size_t size)
      : data_(static_cast<const std::uint8_t*>(data)), size_(size) {}
  std::int64_t read_at(void* buffer, std::size_t count, std::uint64_t offset) override;

 private:
  const std::uint8_t* data_;
  std::size_t size_;
};

struct MemberHeader {
  std::string name;        // "?" when name_lost
  bool name_lost = false;  // the archive holds a name no form of which reads
  std::int64_t size = -1;  // -1: the header gives none
  bool regular = false;    // a file, maybe a hard link (not a directory, device)
  // A hard link to link_target, an earlier member. Its bytes are either
  // here (size > 0) or with that member (size 0).
  bool hard_link = false;
  std::string link_target;
  unsigned links = 0;      // the header's link count, 0 when it gives none
  bool encrypted = false;
};

class ArchiveReader final : public MemberStream {
 public:
  enum class Open { kArchive, kNotArchive, kError };
  enum class Next { kMember, kEnd, kBadMember, kFatal };

  // What the reader takes the bytes for: any supported archive; only the
  // compressed stream (one member, the whole uncompressed stream); a tar.
  enum class Formats { kAll, kStream, kTar };

  // input stays the caller's and must outlive the reader.
  ArchiveReader(ByteSource& input, std::uint64_t input_size,
                UnpackBudget& budget, const ArchiveLimits& limits,
                Formats formats = Formats::kAll);
  ~ArchiveReader() override;
  ArchiveReader(const ArchiveReader&) = delete;
  ArchiveReader& operator=(const ArchiveReader&) = delete;

  // kNotArchive: no reader recognises the bytes. kError: recognised but
  // unreadable, or the input failed (error() says why).
  Open open();
  // kBadMember: this member cannot be read, later ones may (error()).
  // kFatal: nothing more can be read (error()).
  Next next(MemberHeader& header);
  long read(void* buffer, std::size_t count) override;
  // Bytes passed over by seeking cost nothing; where the skip has to unpack
  // them they are unpacked and count against the limits as read bytes do.
  bool skip(std::uint64_t remaining) override;
  const Error& error() const override { return error_; }
  // It ended inside a member of a format whose later members may still be
  // read by opening the archive again and passing over the members before
  // (7z: each block is read on its own).
  bool resumable() const { return fatal_ && resumable_; }
  // After a tar member whose name ends in '/' but which holds bytes (read
  // by libarchive as a folder, its bytes as headers): where the next
  // member starts in the uncompressed stream, else -1. The reader has
  // ended; another one may go on from there.
  std::int64_t next_member_at() const { return next_member_at_; }
  // The archive is not compressed: the stream is the input.
  bool compressed() const;

 private:
  static long read_callback(struct archive*, void* self, const void** block);
  static std::int64_t seek_callback(struct archive*, void* self,
                                    std::int64_t offset, int whence);
  static std::int64_t skip_callback(struct archive*, void* self,
                                    std::int64_t request);
  void fail(std::string reason, bool fatal);
  void take_library_error(const char* what, bool fatal);
  // Counts bytes against the budget and the ratio; false when a limit ends
  // the archive.
  bool charge(std::uint64_t bytes);
  // Whether passing over member bytes unpacks them: a compressed stream,
  // or a format whose members share compressed blocks.
  bool skip_unpacks() const;

  ByteSource& input_;
  std::uint64_t input_size_;
  UnpackBudget& budget_;
  const ArchiveLimits& limits_;
  struct archive* archive_ = nullptr;
  std::unique_ptr<std::uint8_t[]> block_;
  std::uint64_t position_ = 0;
  std::uint64_t packed_ = 0;    // bytes handed to libarchive
  std::uint64_t unpacked_ = 0;  // member bytes handed out or unpacked to skip
  bool resumable_ = false;
  Formats formats_;
  std::int64_t next_member_at_ = -1;
  int input_errno_ = 0;
  bool fatal_ = false;
  Error error_;
};

// True when the bytes start like an archive that the reader opens: the
// test for members, whose first bytes are all there is to look at.
bool looks_like_archive(const void* data, std::size_t size);

}  // namespace varniskii
