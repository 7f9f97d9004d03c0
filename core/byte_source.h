// Where the probe and the entry checksum get a file's bytes. The walk
// reads an open file; other inputs (bytes a batch already read, an archive
// member) provide their own source, so the key is computed by one code
// path whatever the bytes come from.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/file_io.h"

namespace varniskii {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads up to count bytes at offset; fewer only at the end of the data.
  // Returns the bytes read, or -1 with errno set on a read error.
  virtual std::int64_t read_at(void* buffer, std::size_t count,
                               std::uint64_t offset) = 0;
};

// An open file descriptor, not owned.
class FdSource final : public ByteSource {
 public:
  explicit FdSource(int fd) : fd_(fd) {}
  std::int64_t read_at(void* buffer, std::size_t count,
                       std::uint64_t offset) override {
    return varniskii::read_at(fd_, buffer, count, offset);
  }

 private:
  int fd_;
};

// Like source.read_at, but a short read (the end of the data) leaves the
// rest of the buffer zero: the bytes a fresh, never-used buffer would hold.
// Returns 0, or the errno of a read error; such bytes are never used.
int read_zero_filled(ByteSource& source, std::uint8_t* buffer,
                     std::size_t count, std::uint64_t offset);

}  // namespace varniskii
