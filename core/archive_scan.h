// Looks inside one regular file that may be an archive (detected by its
// content) and keys its PE members as the walk keys files: same admission
// rules (a dot in the member's file name, at least 300 bytes, entry offset
// at least 3 with 3 bytes at and after it), same key from the same bytes.
// Members are named archive path + "!/" + member name; archives inside
// archives are opened in turn, up to the depth limit, and name their
// members the same way (bundle.zip!/inner.7z!/x.dll). A nested archive's
// own line (when it is a PE file too) comes before its members' lines.
//
// Every member that cannot be keyed for certain is reported with a reason:
// encrypted, corrupt, unsupported, cut short by a limit, deeper than the
// depth limit. None is passed over silently.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/archive_reader.h"
#include "core/byte_source.h"
#include "core/signature_key.h"
#include "core/signature_line.h"

namespace varniskii {

struct UnreadableMember {
  std::string path;
  std::string reason;
};

struct ArchiveFindings {
  std::vector<SignatureLine> lines;  // admitted PE members, archive order
  std::uint64_t members = 0;         // file members examined, all depths
  std::vector<UnreadableMember> unreadable;
};

// Counts over every archive a walk looked into.
struct ArchiveTotals {
  std::uint64_t members = 0;
  std::uint64_t fingerprinted = 0;
  std::uint64_t unreadable = 0;
  void add(const ArchiveFindings& findings) {
    members += findings.members;
    fingerprinted += findings.lines.size();
    unreadable += findings.unreadable.size();
  }
};

// The name an archive member goes by.
inline std::string member_path(const std::string& archive,
                               const std::string& member) {
  return archive + "!/" + member;
}

// 0 where this build reads archives; ENOSYS where it was built without
// libarchive (archive_scan_unavailable), which looks into none.
int archive_support();

// Told the path of each member as a scan comes to it, on the scanning
// thread.
class MemberProgress {
 public:
  virtual ~MemberProgress() = default;
  virtual void reading(const std::string& path) = 0;
};

// Scans input (size bytes, named path) if it is an archive; appends to
// findings. Not an archive: nothing happens.
void scan_archive(ByteSource& input, std::uint64_t size, const std::string& path,
                  const ArchiveLimits& limits, FingerprintScratch& scratch,
                  ArchiveFindings& findings, MemberProgress* progress = nullptr);

}  // namespace varniskii
