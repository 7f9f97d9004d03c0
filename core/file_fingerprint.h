// One file of the walk, by name in its open directory: opened, checked to
// be a regular file and fingerprinted under the walk's admission rules;
// with archive limits, also looked into as a possible archive. The plain
// path of the engine and the io_uring path's fallback both come here, so
// the two give the same outcome for a file.
#pragma once

#include <string>

#include "core/archive_reader.h"
#include "core/archive_scan.h"
#include "core/file_outcome.h"
#include "core/directory.h"
#include "core/signature_key.h"

namespace varniskii {

// Only regular files are fingerprinted; anything else is skipped. A file
// that cannot be opened or statted fails with its errno. With archives and
// findings, a regular file that is an archive also has its members keyed
// into findings, named after path, telling progress of each member.
FileOutcome fingerprint_entry(const Directory& dir, const char* name,
                              FingerprintScratch& scratch,
                              const ArchiveLimits* archives = nullptr,
                              const std::string& path = {},
                              ArchiveFindings* findings = nullptr,
                              MemberProgress* progress = nullptr);

}  // namespace varniskii
