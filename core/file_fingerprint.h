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
// stamps, where given, receives the stamps of the file as it was opened
// (see Directory::open_file).
FileOutcome fingerprint_entry(const Directory& dir, const char* name,
                              FingerprintScratch& scratch,
                              const ArchiveLimits* archives = nullptr,
                              const std::string& path = {},
                              ArchiveFindings* findings = nullptr,
                              MemberProgress* progress = nullptr,
                              FileStamps* stamps = nullptr);

// An unreadable outcome for a file that could never have given a key is a
// skipped one: only what could have been keyed leaves the walk incomplete.
// Never keyed: a regular file that a stat says is too small for the walk's
// rules (under 300 bytes by the key's size field; with archives by its
// whole size, as a file of 2 GiB or more may still be an archive).
// Anything else, an unknown size included, stays unreadable.
FileOutcome unless_never_keyed(const Directory& dir, const char* name,
                               bool archives, FileOutcome outcome);

}  // namespace varniskii
