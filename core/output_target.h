// What a save's path turns out to be once looked at, and the two ways of
// writing to it: the steps each platform's half of output_file gives the
// shared check_output and save_output. Private to output_file.
#pragma once

#include <string>

#include "core/file_io.h"

namespace varniskii {

struct OutputTarget {
  enum class Kind { kFile, kStream };
  Kind kind = Kind::kFile;
  // The file to replace, or the device or pipe to write to: as the
  // platform's file calls take it (on Windows the wide "\\?\" or device
  // form).
#ifdef _WIN32
  std::wstring path;
#else
  std::string path;
#endif
};

// What path is as an output, and whether it can be written: 0, or the
// errno that would stop a save.
int resolve_output(const std::string& path, OutputTarget& target);

// Writes bytes to a kStream target as it stands: no rename, no sync.
int write_stream(const BytePieces& bytes, const OutputTarget& target);

// Replaces a kFile target with bytes (replace_file).
int replace_target(const BytePieces& bytes, const OutputTarget& target,
                   PendingTemporary* pending);

}  // namespace varniskii
