/*
 * Keys one directory entry through a single descriptor, which the archive scan then reads as well.
 * A failed open is first weighed by file size, so that a file too small to key ends as skipped.
 */
#include "core/file_fingerprint.h"

#include <cstdint>

#include "core/byte_source.h"
#include "core/file_io.h"

namespace varniskii {

FileOutcome fingerprint_entry(const Directory& dir, const char* name,
                              FingerprintScratch& scratch,
                              const ArchiveLimits* archives,
                              const std::string& path,
                              ArchiveFindings* findings,
                              MemberProgress* progress, FileStamps* stamps) {
  Fd fd;
  std::int64_t size = 0;
  if (const int err = dir.open_file(name, fd, size, stamps))
    return unless_never_keyed(dir, name, archives != nullptr,
                              FileOutcome::failed(err));
  if (!fd.ok()) return FileOutcome::skipped();
  FdSource source(fd.get());
  FileOutcome outcome =
      fingerprint(source, size, Admission::kWalkRules, scratch);
  // Runs whatever the outcome above, since an archive is usually no PE file; what it finds goes
  // into findings and leaves outcome as it was.
  if (archives && findings)
    scan_archive(source, static_cast<std::uint64_t>(size), path, *archives,
                 scratch, *findings, progress);
  return outcome;
}

FileOutcome unless_never_keyed(const Directory& dir, const char* name,
                               bool archives, FileOutcome outcome) {
  if (outcome.status != FileStatus::kUnreadable) return outcome;
  const std::int64_t size = dir.file_size(name);
  if (size < 0) return outcome;
  // With the minimum at 300, an unreadable file of 299 bytes becomes skipped and one of 300 stays
  // unreadable.
  const bool too_small = archives ? size < kMinimumFileSize
                                  : size_field(size) < kMinimumFileSize;
  return too_small ? FileOutcome::skipped() : outcome;
}

}  // namespace varniskii
