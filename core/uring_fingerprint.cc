#include "core/uring_fingerprint.h"

#include <fcntl.h>
#include <liburing.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include "core/byte_source.h"
#include "core/file_io.h"
#include "core/file_fingerprint.h"
#include "core/file_stamps.h"
#include "core/signature_key.h"

namespace varniskii {

namespace {

// The first page goes into a slot's buffer, later the entry region.
constexpr std::size_t kSlotBytes = kEntryCrcBytes;
static_assert(kFirstPageSize <= kSlotBytes);
// Phase one takes three entries a file.
constexpr unsigned kRingEntries = 4 * kMaxBatch;
// As the plain path opens: no blocking on a FIFO that appeared in a race.
// O_CLOEXEC is refused for direct descriptors, which no exec inherits.
constexpr int kOpenFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY;

enum Op : std::uint64_t { kStatx, kOpen, kPage, kEntry, kClose, kFollowUp };
constexpr std::uint64_t tag(std::size_t slot, Op op) {
  return std::uint64_t{slot} << 3 | op;
}

// Set-up flags, oldest first: on a kernel that refuses them (EINVAL) the
// newest is dropped first, so a kernel keeps every flag it knows.
// SUBMIT_ALL (5.18) submits past an entry that fails; COOP_TASKRUN (5.19),
// SINGLE_ISSUER (6.0) and DEFER_TASKRUN (6.1, which needs SINGLE_ISSUER)
// run completions when the one thread that submits waits.
constexpr unsigned kSetupFlags[] = {
    IORING_SETUP_SUBMIT_ALL, IORING_SETUP_COOP_TASKRUN,
    IORING_SETUP_SINGLE_ISSUER, IORING_SETUP_DEFER_TASKRUN};

// Submissions in a row that the kernel takes nothing of (EAGAIN, EBUSY)
// while nothing is in flight to reap, before the ring is given up.
constexpr int kMostStalls = 16;

}  // namespace

int RingCalls::setup(unsigned entries, io_uring& ring,
                     io_uring_params& params) {
  return io_uring_queue_init_params(entries, &ring, &params);
}

int RingCalls::submit(io_uring& ring, unsigned wait) {
  return io_uring_submit_and_wait(&ring, wait);
}

int uring_support() {
  io_uring ring;
  int r = io_uring_queue_init(4, &ring, 0);
  if (r < 0) return -r;
  int error = 0;
  io_uring_probe* probe = io_uring_get_probe_ring(&ring);
  if (!probe) {
    error = ENOSYS;
  } else {
    for (int op : {IORING_OP_STATX, IORING_OP_OPENAT, IORING_OP_READ,
                   IORING_OP_CLOSE})
      if (!io_uring_opcode_supported(probe, op)) error = EOPNOTSUPP;
    io_uring_free_probe(probe);
  }
  // Sparse registered tables (5.19) come after direct open and close.
  if (error == 0 && (r = io_uring_register_files_sparse(&ring, 1)) < 0)
    error = -r;
  io_uring_queue_exit(&ring);
  return error;
}

struct UringFingerprinter::Impl {
  struct Slot {
    const char* name = nullptr;
    int dirfd = -1;
    struct statx stx {};
    int stat_res = 0;
    int open_res = 0;
    int page_res = 0;   // bytes, or -errno
    int entry_res = 0;  // bytes, or -errno
    int follow_res = 0;  // of the last follow-up read
    std::size_t entry_want = 0;
    KeyFields fields;
    bool plain = false;  // do it again on the plain path
  };

  io_uring ring{};
  RingCalls kernel_calls;
  RingCalls* calls = &kernel_calls;
  bool live = false;    // ring set up
  bool broken = false;  // a submission failed: the plain path from now on
  unsigned in_flight = 0;  // entries submitted whose completion is not reaped
  std::vector<std::uint8_t> buffers =
      std::vector<std::uint8_t>(kMaxBatch * kSlotBytes);
  std::array<Slot, kMaxBatch> slots;
  std::unique_ptr<FingerprintScratch> scratch =
      std::make_unique<FingerprintScratch>();

  ~Impl() {
    if (live) io_uring_queue_exit(&ring);
  }

  std::uint8_t* buffer(std::size_t i) { return buffers.data() + i * kSlotBytes; }

  io_uring_sqe* sqe() {
    io_uring_sqe* s = io_uring_get_sqe(&ring);
    if (!s) {  // never with kRingEntries; make room all the same
      if (!submit_and_reap()) broken = true;
      s = io_uring_get_sqe(&ring);
    }
    return s;
  }
  bool submit_and_reap();
  bool reap(bool wait);
  void complete(io_uring_cqe cqe);
  std::int64_t read_slot(std::size_t slot, void* into, std::size_t count,
                         std::uint64_t offset);

  void batch(std::span<const FileRef> files, std::span<FileOutcome> out);
  void start_batch(std::span<const FileRef> files);
  bool parse_headers(std::size_t i, FileOutcome& out);
  // A regular file's stamps from its STATX. By name, not by the open
  // descriptor: sound for the key cache all the same, as a file put in
  // place by a rename or a link gets a new change time, which the cache
  // never trusts within the scan.
  void stamps_of(std::size_t i, const Directory& dir, FileStamps& out) const;
  void queue_entry_reads(std::span<const FileOutcome> out);
  void finish_key(std::size_t i, FileOutcome& out);
};

namespace {

// Serves the bytes of [start, start + tried) that one batched read
// fetched (`have` of them, or -errno) and reads anything else through the
// ring. When have < tried the read found the end of the file there, so a
// request inside the tried range gets what a pread would have got.
class SlotSource final : public ByteSource {
 public:
  SlotSource(UringFingerprinter::Impl& ring, std::size_t slot,
             const std::uint8_t* data, std::int64_t have, std::uint64_t start,
             std::size_t tried)
      : ring_(ring), slot_(slot), data_(data), have_(have), start_(start),
        tried_(tried) {}

  std::int64_t read_at(void* buffer, std::size_t count,
                       std::uint64_t offset) override {
    if (offset < start_ || offset + count > start_ + tried_)
      return ring_.read_slot(slot_, buffer, count, offset);
    if (have_ < 0) {
      errno = static_cast<int>(-have_);
      return -1;
    }
    const std::uint64_t end =
        std::min<std::uint64_t>(offset + count, start_ + have_);
    const std::size_t n = end > offset ? end - offset : 0;
    std::memcpy(buffer, data_ + (offset - start_), n);
    return static_cast<std::int64_t>(n);
  }

 private:
  UringFingerprinter::Impl& ring_;
  std::size_t slot_;
  const std::uint8_t* data_;
  std::int64_t have_;
  std::uint64_t start_;
  std::size_t tried_;
};

}  // namespace

// Submits every queued entry and reaps the completion of each: true when
// all are done. The kernel may take only part of a submission, or none
// for now (EAGAIN, EBUSY): what it took is reaped and the rest submitted
// again. False when a submission fails otherwise or keeps being refused
// with nothing in flight; what is in flight is still waited for.
bool UringFingerprinter::Impl::submit_and_reap() {
  int stalls = 0;
  for (;;) {
    const unsigned queued = io_uring_sq_ready(&ring);
    if (queued == 0 && in_flight == 0) return true;
    bool took = false;
    if (queued > 0) {
      // The kernel waits only when it took all of them.
      const int r = calls->submit(ring, in_flight + queued);
      if (r > 0) {
        in_flight += static_cast<unsigned>(r);
        took = true;
        stalls = 0;
      } else if (r != -EINTR && r != -EAGAIN && r != -EBUSY && r != 0) {
        while (in_flight > 0 && reap(true)) {}
        return false;
      } else if (in_flight == 0 && ++stalls > kMostStalls) {
        return false;
      }
    }
    // Wait unless more can be submitted right away.
    const bool wait =
        in_flight > 0 && (io_uring_sq_ready(&ring) == 0 || !took);
    if (!reap(wait)) return false;
  }
}

// Takes every completion there is; with wait, at least one.
bool UringFingerprinter::Impl::reap(bool wait) {
  if (wait) {
    io_uring_cqe* cqe;
    int r;
    do {
      r = io_uring_wait_cqe(&ring, &cqe);
    } while (r == -EINTR);
    if (r < 0) return false;
  }
  unsigned head, n = 0;
  io_uring_cqe* cqe;
  io_uring_for_each_cqe(&ring, head, cqe) {
    complete(*cqe);
    ++n;
  }
  io_uring_cq_advance(&ring, n);
  in_flight -= std::min(n, in_flight);
  return true;
}

void UringFingerprinter::Impl::complete(io_uring_cqe cqe) {
  const auto op = static_cast<Op>(cqe.user_data & 7);
  if (op == kPage || op == kEntry || op == kFollowUp)
    cqe.res = calls->read_result(cqe.res);
  Slot& slot = slots[cqe.user_data >> 3];
  switch (op) {
    case kStatx: slot.stat_res = cqe.res; break;
    case kOpen: slot.open_res = cqe.res; break;
    case kPage: slot.page_res = cqe.res; break;
    case kEntry: slot.entry_res = cqe.res; break;
    case kClose: break;
    case kFollowUp: slot.follow_res = cqe.res; break;
  }
}

// A read on a slot's open descriptor, waited for; like read_at it goes on
// after a short read until count bytes or the end of the file.
std::int64_t UringFingerprinter::Impl::read_slot(std::size_t i, void* into,
                                                 std::size_t count,
                                                 std::uint64_t offset) {
  auto* out = static_cast<std::uint8_t*>(into);
  std::size_t done = 0;
  while (done < count) {
    io_uring_sqe* s = sqe();
    const unsigned chunk =
        static_cast<unsigned>(std::min<std::size_t>(count - done, 1u << 30));
    io_uring_prep_read(s, static_cast<int>(i), out + done, chunk,
                       offset + done);
    s->flags |= IOSQE_FIXED_FILE;
    s->user_data = tag(i, kFollowUp);
    if (!submit_and_reap()) {
      broken = true;
      errno = EIO;
      return -1;
    }
    const int res = slots[i].follow_res;
    if (res == -EINTR) continue;
    if (res < 0) {
      errno = -res;
      return -1;
    }
    if (res == 0) break;
    done += static_cast<std::size_t>(res);
  }
  return static_cast<std::int64_t>(done);
}

std::unique_ptr<UringFingerprinter> UringFingerprinter::create(
    int& error, RingCalls* calls) {
  auto impl = std::make_unique<Impl>();
  if (calls) impl->calls = calls;
  io_uring_params params{};
  int r = -EINVAL;
  for (std::size_t kept = std::size(kSetupFlags); r == -EINVAL; --kept) {
    params = io_uring_params{};
    for (std::size_t i = 0; i < kept; ++i) params.flags |= kSetupFlags[i];
    r = impl->calls->setup(kRingEntries, impl->ring, params);
    if (kept == 0) break;
  }
  if (r < 0) {
    error = -r;
    return nullptr;
  }
  impl->live = true;
  r = io_uring_register_files_sparse(&impl->ring, kMaxBatch);
  if (r < 0) {
    error = -r;
    return nullptr;
  }
  error = 0;
  return std::unique_ptr<UringFingerprinter>(
      new UringFingerprinter(std::move(impl)));
}

UringFingerprinter::UringFingerprinter(std::unique_ptr<Impl> impl)
    : impl_(std::move(impl)) {}

UringFingerprinter::~UringFingerprinter() = default;

bool UringFingerprinter::working() const { return !impl_->broken; }

unsigned UringFingerprinter::setup_flags() const { return impl_->ring.flags; }

void UringFingerprinter::run(std::span<const FileRef> files,
                             std::span<FileOutcome> out) {
  for (std::size_t at = 0; at < files.size(); at += kMaxBatch) {
    const std::size_t n = std::min(kMaxBatch, files.size() - at);
    impl_->batch(files.subspan(at, n), out.subspan(at, n));
  }
}

void UringFingerprinter::Impl::batch(std::span<const FileRef> files,
                                     std::span<FileOutcome> out) {
  if (!broken) {
    start_batch(files);
    if (!submit_and_reap()) broken = true;
  }
  if (!broken) {
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (parse_headers(i, out[i])) slots[i].plain = true;
      if (files[i].stamps) stamps_of(i, *files[i].dir, *files[i].stamps);
    }
  }
  if (!broken) {
    queue_entry_reads(out);
    if (!submit_and_reap()) broken = true;
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (broken || slots[i].plain) {
      out[i] = fingerprint_entry(*files[i].dir, files[i].name, *scratch,
                                 nullptr, {}, nullptr, nullptr,
                                 files[i].stamps);
    } else if (out[i].status == FileStatus::kAdmitted) {
      finish_key(i, out[i]);
      if (slots[i].plain)
        out[i] = fingerprint_entry(*files[i].dir, files[i].name, *scratch,
                                   nullptr, {}, nullptr, nullptr,
                                   files[i].stamps);
    }
  }
}

void UringFingerprinter::Impl::start_batch(std::span<const FileRef> files) {
  for (std::size_t i = 0; i < files.size(); ++i) {
    Slot& slot = slots[i];
    slot = Slot{};
    slot.name = files[i].name;
    slot.dirfd = files[i].dir->fd();
    io_uring_sqe* s = sqe();
    io_uring_prep_statx(s, slot.dirfd, slot.name, 0,
                        STATX_TYPE | STATX_SIZE | STATX_INO | STATX_MTIME |
                            STATX_CTIME,
                        &slot.stx);
    s->user_data = tag(i, kStatx);
    s = sqe();
    io_uring_prep_openat_direct(s, slot.dirfd, slot.name, kOpenFlags, 0,
                                static_cast<unsigned>(i));
    s->flags |= IOSQE_IO_LINK;
    s->user_data = tag(i, kOpen);
    s = sqe();
    io_uring_prep_read(s, static_cast<int>(i), buffer(i), kFirstPageSize, 0);
    s->flags |= IOSQE_FIXED_FILE;
    s->user_data = tag(i, kPage);
  }
}

void UringFingerprinter::Impl::stamps_of(std::size_t i, const Directory& dir,
                                         FileStamps& out) const {
  const Slot& slot = slots[i];
  constexpr unsigned kWanted = STATX_INO | STATX_MTIME | STATX_CTIME;
  if (slot.stat_res < 0 || (slot.stx.stx_mask & kWanted) != kWanted ||
      !S_ISREG(slot.stx.stx_mode))
    return;
  const auto ns = [](const struct statx_timestamp& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000LL + t.tv_nsec;
  };
  dir.stamps_from(makedev(slot.stx.stx_dev_major, slot.stx.stx_dev_minor),
                  slot.stx.stx_ino, static_cast<std::int64_t>(slot.stx.stx_size),
                  ns(slot.stx.stx_mtime), ns(slot.stx.stx_ctime), out);
}

// Outcome of a file from the first submission; kAdmitted means "read the
// entry region next". True when the file must go the plain way.
bool UringFingerprinter::Impl::parse_headers(std::size_t i, FileOutcome& out) {
  Slot& slot = slots[i];
  out = FileOutcome{};
  if (slot.open_res < 0) {
    out = FileOutcome::failed(-slot.open_res);
    return false;
  }
  if (slot.stat_res < 0) {
    out = FileOutcome::failed(-slot.stat_res);
    return false;
  }
  if (!S_ISREG(slot.stx.stx_mode)) return false;
  // A failed first read goes the plain way, which tells a read error from
  // a read that could not be done here: EAGAIN, or EBADF where a partial
  // submission parted the read from its open.
  if (slot.page_res < 0) return true;
  const auto size = static_cast<std::int64_t>(slot.stx.stx_size);
  const std::size_t tried = static_cast<std::size_t>(
      std::min<std::int64_t>(size, static_cast<std::int64_t>(kFirstPageSize)));
  std::int64_t have = slot.page_res;
  // A short read before the size: go on as pread would, up to the size.
  if (have >= 0 && static_cast<std::size_t>(have) < tried) {
    const std::int64_t more = read_slot(i, buffer(i) + have, tried - have, have);
    have = more < 0 ? -errno : have + more;
  }
  SlotSource page(*this, i, buffer(i), have, 0, tried);
  const FileOutcome fields = key_fields(page, size, Admission::kWalkRules,
                                        scratch->probe, slot.fields);
  // A read the ring could not do without blocking: the plain way can.
  if (fields.status == FileStatus::kUnreadable && fields.error.code() == EAGAIN)
    return true;
  if (fields.status != FileStatus::kAdmitted) {
    out = fields;
    return false;
  }
  out = FileOutcome::admitted({});
  slot.entry_want = entry_region_length(slot.fields.entry_offset, size);
  return false;
}

// The second submission: the entry region of each admitted file, then the
// close of every open slot (hard-linked, so a failed read still closes).
void UringFingerprinter::Impl::queue_entry_reads(
    std::span<const FileOutcome> out) {
  for (std::size_t i = 0; i < out.size(); ++i) {
    Slot& slot = slots[i];
    if (slot.open_res < 0) continue;
    if (out[i].status == FileStatus::kAdmitted && !slot.plain &&
        slot.entry_want > 0) {
      io_uring_sqe* s = sqe();
      io_uring_prep_read(s, static_cast<int>(i), buffer(i),
                         static_cast<unsigned>(slot.entry_want),
                         static_cast<std::uint64_t>(slot.fields.entry_offset));
      s->flags |= IOSQE_FIXED_FILE | IOSQE_IO_HARDLINK;
      s->user_data = tag(i, kEntry);
    }
    io_uring_sqe* s = sqe();
    io_uring_prep_close_direct(s, static_cast<unsigned>(i));
    s->user_data = tag(i, kClose);
  }
}

void UringFingerprinter::Impl::finish_key(std::size_t i, FileOutcome& out) {
  Slot& slot = slots[i];
  // The descriptor is closed by now: a short read (a file that shrank) or
  // a failed one (EAGAIN, a read parted from its descriptor) cannot be
  // continued here.
  if (slot.entry_res < 0 ||
      static_cast<std::size_t>(slot.entry_res) < slot.entry_want) {
    slot.plain = true;
    return;
  }
  SlotSource region(*this, i, buffer(i), slot.entry_res,
                    static_cast<std::uint64_t>(slot.fields.entry_offset),
                    slot.entry_want);
  const auto size = static_cast<std::int64_t>(slot.stx.stx_size);
  std::string checksum;
  if (const int err = entry_crc(region, slot.fields.entry_offset, size,
                                scratch->crc, checksum)) {
    out = FileOutcome::read_error(err);
    return;
  }
  out.key = compose_key(slot.fields.e_lfanew, slot.fields.entry_offset,
                        slot.fields.last, slot.fields.file_size, checksum);
}

}  // namespace varniskii
