// An anonymous temporary file: bytes an archive member produced that have
// to be read again (a nested archive, headers far into a member). It lives
// in $TMPDIR (else /tmp) without a name, never beside the user's files,
// and vanishes when closed, also when the process dies.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/byte_source.h"

namespace varniskii {

class TempSpool final : public ByteSource {
 public:
  // Opens the file lazily on the first append.
  TempSpool() = default;
  ~TempSpool();
  TempSpool(const TempSpool&) = delete;
  TempSpool& operator=(const TempSpool&) = delete;
  // Appends bytes; false with errno set when the file cannot be made or
  // written.
  bool append(const void* data, std::size_t count);
  std::int64_t read_at(void* buffer, std::size_t count, std::uint64_t offset) override;
  std::uint64_t size() const { return size_; }
  // The descriptor, -1 before the first append.
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

// A new anonymous file open for reading and writing, or -1 with errno.
int open_anonymous_file();

}  // namespace varniskii
