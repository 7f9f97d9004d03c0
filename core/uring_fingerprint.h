// Fingerprints batches of files through io_uring. Per file, one
// submission holds a STATX by name and an OPENAT into a registered
// ("direct") descriptor linked to a READ of the first page; once the
// headers are parsed here, a second holds the READ of the entry region
// hard-linked to the CLOSE of that descriptor. Two io_uring_enter calls a
// batch where the plain path makes five system calls a file, and on a cold
// cache the kernel works on all files of a batch at once.
//
// Keys come from the plain path's own code (key_fields, entry_crc,
// compose_key) reading through a ByteSource that serves the batched bytes;
// headers or section tables past the first page are fetched with a
// follow-up read. A file whose read comes back EAGAIN (O_NONBLOCK on old
// kernels) or short is done again on the plain path.
//
// Whatever the kernel does with a submission (takes part of it, refuses
// it for now with EAGAIN or EBUSY), what it took is reaped and the rest
// submitted again; a submission that fails otherwise breaks the ring and
// the plain path does the rest.
//
// A fingerprinter belongs to one thread. It holds one ring descriptor and
// kMaxBatch registered slots (direct descriptors do not take entries of
// the process's table) and 8 KiB of buffer a slot, whatever it is given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "core/file_outcome.h"

struct io_uring;
struct io_uring_params;

namespace varniskii {

// A file to fingerprint: name relative to an open directory. stamps,
// where given, receives the file's stamps from the batch's STATX (or, on
// the plain fallback, from the open file).
class Directory;
struct FileStamps;
struct FileRef {
  const Directory* dir = nullptr;
  const char* name = nullptr;
  FileStamps* stamps = nullptr;
};

// Files in flight at once in one ring.
inline constexpr std::size_t kMaxBatch = 64;

// 0 when a ring can be set up here with every operation this path uses,
// else the errno that says why not (ENOSYS, EPERM from a seccomp filter
// or the io_uring_disabled sysctl, EINVAL or EOPNOTSUPP on old kernels).
int uring_support();

struct FingerprintScratch;

// Where a ring meets the kernel. Tests stand in for these calls to make a
// ring fail as kernels do: refuse set-up flags, take part of a submission
// or none of it, cut a read short or answer it EAGAIN.
class RingCalls {
 public:
  virtual ~RingCalls() = default;
  // io_uring_queue_init_params: 0 or -errno.
  virtual int setup(unsigned entries, io_uring& ring, io_uring_params& params);
  // io_uring_submit_and_wait: the entries the kernel took, or -errno.
  virtual int submit(io_uring& ring, unsigned wait);
  // The result of a completed read, as the file's reads see it.
  virtual int read_result(int res) { return res; }
};

class UringFingerprinter {
 public:
  // A ring for the calling thread; nullptr with error set when none can
  // be made. calls: where it meets the kernel (null: the kernel itself);
  // it must outlive the ring.
  static std::unique_ptr<UringFingerprinter> create(int& error,
                                                    RingCalls* calls = nullptr);
  ~UringFingerprinter();
  UringFingerprinter(const UringFingerprinter&) = delete;
  UringFingerprinter& operator=(const UringFingerprinter&) = delete;

  // Fingerprints files under the walk's admission rules, kMaxBatch at a
  // time; out[i] receives files[i]'s outcome. out.size() == files.size().
  void run(std::span<const FileRef> files, std::span<FileOutcome> out);

  // False once a submission failed: from then on every file goes the
  // plain way.
  bool working() const;
  // The set-up flags the kernel took (it may refuse the newer ones).
  unsigned setup_flags() const;

  struct Impl;

 private:
  explicit UringFingerprinter(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace varniskii
