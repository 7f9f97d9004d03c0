// File name patterns for the walk: "*" stands for any run of bytes, "?" for
// exactly one byte, anything else for itself, compared after ASCII lower-
// casing. The whole name must be spelled; "." and ".." never match, so
// "*.*" admits exactly the names that hold a dot.
#pragma once

#include <string_view>

namespace varniskii {

// The pattern both commands walk with: every name that holds a dot.
inline constexpr char kAllFilesPattern[] = "*.*";

bool name_matches(std::string_view pattern, std::string_view name);

}  // namespace varniskii
