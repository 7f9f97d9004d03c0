// The archive options of sign and scan: --archives turns looking into
// archives on; the others set its limits.
#pragma once

#include <string>

#include "core/archive_reader.h"
#include "core/directory_walk.h"

namespace varniskii::cli {

struct ArchiveOptions {
  bool enabled = false;
  ArchiveLimits limits;
};

// Applies one archive option (value empty for --archives). False with why
// set when the value is wrong; flag must be an archive option.
bool apply_archive_option(const std::string& flag, const std::string& value,
                          ArchiveOptions& options, std::string& why);


// The summary's archive part (", N archive members examined, ..."), empty
// when archives are off.
std::string archive_summary(const ArchiveOptions& archives,
                            const WalkStats& stats);

}  // namespace varniskii::cli
