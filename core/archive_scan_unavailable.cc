// libarchive is optional on Linux and absent on Windows: a build without
// it looks into no archive. The command line refuses --archives first
// (archive_support), so no walk passes for one that looked.
#include <cerrno>

#include "core/archive_scan.h"

namespace varniskii {

int archive_support() { return ENOSYS; }

void scan_archive(ByteSource&, std::uint64_t, const std::string&,
                  const ArchiveLimits&, FingerprintScratch&, ArchiveFindings&,
                  MemberProgress*) {}

}  // namespace varniskii
