// What the POSIX file layer shares beyond file_io.h: opening a file by name
// in an open directory, and reading a symbolic link. POSIX only; the
// Windows layer's counterpart is win32_support.h.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "core/file_io.h"

namespace varniskii {

// open_regular_path for name in the open directory dirfd, where a
// directory too gives 0 with fd closed. st, where given, receives the open
// file's stat.
int open_regular(int dirfd, const char* name, Fd& fd, std::int64_t& size,
                 struct stat* st = nullptr);

// The text of the symbolic link at path: 0, or the errno of the failure.
// The buffer grows until the text fits: lstat's size is no guide for the
// links of /proc (/proc/self/fd/N says 64 whatever it leads to).
int read_link(const std::string& path, std::string& text);

}  // namespace varniskii
