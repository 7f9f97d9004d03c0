// What the key cache knows a file by: its identity and its change stamps.
// A file whose stamps are all as they were when it was keyed still holds
// the bytes it was keyed from, provided the file system keeps honest times
// (trusted) and the file had not changed within the same tick as it was
// looked at (see KeyCache).
#pragma once

#include <cstdint>

#include "core/directory.h"

namespace varniskii {

struct FileStamps {
  FileIdentity identity;  // device and inode; volume and 128-bit file id
  std::int64_t size = 0;
  // Modification and change time: nanoseconds since 1970 on POSIX, 100 ns
  // ticks since 1601 on Windows, as stamp_clock() counts.
  std::int64_t mtime = 0;
  std::int64_t ctime = 0;
  // The file system gives fine, reliable change times (local ones only:
  // FAT has no change time, network file systems take the server's clock).
  bool trusted = false;

  bool same_file_unchanged(const FileStamps& other) const {
    return identity == other.identity && size == other.size &&
           mtime == other.mtime && ctime == other.ctime;
  }
};

// The wall clock in the units of FileStamps' times.
std::int64_t stamp_clock();

// How long after a change a file's stamps may still show the time of an
// earlier change: the coarsest timestamps of the trusted file systems (one
// second) and the lag of the kernel's coarse clock, with room to spare.
#ifdef _WIN32
inline constexpr std::int64_t kStampsPerSecond = 10'000'000LL;
// From 1601 to 1970, where POSIX days count from.
inline constexpr std::int64_t kStampEpochDays = 134774;
#else
inline constexpr std::int64_t kStampsPerSecond = 1'000'000'000LL;
inline constexpr std::int64_t kStampEpochDays = 0;
#endif
inline constexpr std::int64_t kStampGranularity = 2 * kStampsPerSecond;

// Days since 1970 at stamp_clock() time t.
inline std::int64_t stamp_day(std::int64_t t) {
  return t / (86400 * kStampsPerSecond) - kStampEpochDays;
}

}  // namespace varniskii
