// Writing a command's output to a path without damaging what is there.
// A regular file, or a missing one, is replaced atomically (replace_file);
// a symbolic link is followed and the file it leads to is replaced in that
// file's own folder, the link staying a link. A character device, FIFO or
// socket is written to directly, without rename or fsync, so /dev/null
// stays a device and a pipe's reader gets the bytes. A directory is
// refused with EISDIR.
#pragma once

#include <string>

#include "core/file_io.h"

namespace varniskii {

// Checks, without writing, that save_output could write to path: 0, or the
// errno that would stop it (EISDIR, ENOENT for a missing folder, EACCES,
// EROFS, ELOOP...). Lets a command fail before long work, not after.
int check_output(const std::string& path);

// Writes bytes to path as described above. Returns 0 or an errno; a failed
// replacement leaves the earlier file whole. pending as in replace_file.
int save_output(const std::string& bytes, const std::string& path,
                PendingTemporary* pending = nullptr);

}  // namespace varniskii
