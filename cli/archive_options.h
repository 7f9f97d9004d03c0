// The archive options of sign and scan: --archives turns looking into
// archives on; the others set its limits.
#pragma once

#include <string>

#include "core/archive_reader.h"

namespace varniskii::cli {

struct ArchiveOptions {
  bool enabled = false;
  ArchiveLimits limits;
};

// Each option's setter: false with why set when the value is wrong.
// --archives takes no value and is given an empty one.
using ArchiveSetter = bool (*)(ArchiveOptions& options, const std::string& value,
                               std::string& why);
bool set_archives(ArchiveOptions& options, const std::string& value,
                  std::string& why);
bool set_archive_depth(ArchiveOptions& options, const std::string& value,
                       std::string& why);
bool set_archive_max_bytes(ArchiveOptions& options, const std::string& value,
                           std::string& why);
bool set_archive_max_members(ArchiveOptions& options, const std::string& value,
                             std::string& why);
bool set_archive_max_ratio(ArchiveOptions& options, const std::string& value,
                           std::string& why);

}  // namespace varniskii::cli
