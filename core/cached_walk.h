// The walk as both windows run it: with the user's key cache, so a rescan
// reads only what changed. The lines are those of a walk without it; a
// cache that cannot be read or written costs speed, nothing else.
#pragma once

#include <string>
#include <vector>

#include "core/directory_walk.h"

namespace varniskii {

void scan_with_user_cache(const std::string& directory,
                          const std::string& pattern,
                          std::vector<SignatureLine>& lines, Host& host,
                          WalkOptions options, WalkStats* stats = nullptr);

}  // namespace varniskii
