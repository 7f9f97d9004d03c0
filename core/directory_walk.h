// The directory walk: depth-first, a directory's own files before its
// subdirectories, entries in the order the file system lists them. Every
// admitted PE file becomes a signature line (full path, key), handed to a
// sink or appended to lines.
// The stop flag is tested before each file entry; once set, the walk of
// each directory ends at its first remaining entry. Below the chosen folder
// (which may itself be a link) links to directories are not followed, as
// find does: they fan out and escape the tree. Links to files are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/archive_reader.h"
#include "core/archive_scan.h"
#include "core/host.h"
#include "core/io_choice.h"
#include "core/line_sink.h"
#include "core/name_pattern.h"
#include "core/signature_line.h"

namespace varniskii {

class KeyCache;
class RingCalls;

// Directories nested deeper than this below the chosen folder are not
// entered; each one is reported (Host::too_deep_directory) and counted
// as unreadable. The walk
// recurses and holds a descriptor and a path per level: without a bound a
// hostile tree of some ten thousand levels overflows the stack. Real trees
// stay far below it.
inline constexpr std::size_t kMaxWalkDepth = 1024;

// How files are read: io_uring, the plain system calls, or (kAuto) the
// faster of the two as timed on the tree (see core/io_choice), the plain
// calls where io_uring cannot run. All give the same lines.
enum class IoMode { kAuto, kUring, kSync };

struct WalkOptions {
  int jobs = 1;  // helper threads fingerprinting files; 1 means none
  IoMode io = IoMode::kAuto;
  bool archives = false;  // also key the PE members of archives
  ArchiveLimits archive_limits;
  RingCalls* ring_calls = nullptr;  // where rings meet the kernel (null: itself)
  IoPlan io_plan;                   // how kAuto times the two ways
  // Outcomes of files unchanged since an earlier scan, and where this
  // scan's are kept (null: every file is read).
  KeyCache* cache = nullptr;
};

struct WalkStats {
  std::uint64_t entries = 0;        // dotted entries that are not directories
  std::uint64_t fingerprinted = 0;  // signature lines appended
  std::uint64_t unreadable_files = 0;
  std::uint64_t unreadable_directories = 0;  // the too deep ones included
  std::uint64_t links_not_followed = 0;      // links to directories
  std::uint64_t cycles_not_followed = 0;     // directories already walked into
  std::uint64_t from_cache = 0;  // outcomes taken from the cache, unread
  // Which way files were read: io_uring (also when a ring was ready but
  // no file came), plain calls, or both when some rings could not be set
  // up or failed.
  bool uring = false;
  bool sync = false;
  IoChoice io_choice = IoChoice::kNotAuto;  // what kAuto settled on
  ArchiveTotals archive;  // with WalkOptions::archives
  // Something below the folder could not be read: the walk is incomplete.
  bool incomplete() const {
    return unreadable_files != 0 || unreadable_directories != 0 ||
           archive.unreadable != 0;
  }
};

void scan_directorycrc(const std::string& directory, const std::string& pattern,
                       LineSink& lines, Host& host,
                       const WalkOptions& options = {},
                       WalkStats* stats = nullptr);
void scan_directorycrc(const std::string& directory, const std::string& pattern,
                       std::vector<SignatureLine>& lines, Host& host,
                       const WalkOptions& options = {},
                       WalkStats* stats = nullptr);

}  // namespace varniskii
