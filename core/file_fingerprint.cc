#include "core/file_fingerprint.h"

#include <cstdint>

#include "core/byte_source.h"
#include "core/file_io.h"

namespace varniskii {

FileOutcome fingerprint_entry(int dirfd, const char* name,
                              FingerprintScratch& scratch,
                              const ArchiveLimits* archives,
                              const std::string& path,
                              ArchiveFindings* findings) {
  Fd fd;
  std::int64_t size = 0;
  if (const int err = open_regular(dirfd, name, fd, size))
    return FileOutcome::failed(err);
  if (!fd.ok()) return FileOutcome::skipped();
  FdSource source(fd.get());
  FileOutcome outcome =
      fingerprint(source, size, Admission::kWalkRules, scratch);
  if (archives && findings)
    scan_archive(source, static_cast<std::uint64_t>(size), path, *archives,
                 scratch, *findings);
  return outcome;
}

}  // namespace varniskii
