// Where the key cache lives and how a scan reads it and saves into it
// while other scans (two terminals, the window and the command line) may
// be doing the same. A save holds a lock file beside the cache; it
// appends the scan's records when the file is sound and nobody rewrote it
// meanwhile, else reads what is there now, adds its own and rewrites the
// whole atomically. A scan killed mid-append leaves a last record that
// fails its check: the next save rewrites the file without it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/key_cache.h"

namespace varniskii {

// The user's cache file: $XDG_CACHE_HOME/varniskii/keys (default
// ~/.cache/varniskii/keys), %LOCALAPPDATA%\VarniskII\keys on Windows;
// empty when there is no such place.
std::string default_cache_path();
#ifndef _WIN32
// The rule of default_cache_path, from the environment's values (null
// when unset; a relative one is ignored).
std::string choose_cache_path(const char* xdg_cache_home, const char* home);
#endif

// A cache file as one scan opened it.
class KeyCacheFile {
 public:
  // Reads the cache at path; a missing, foreign, damaged or unreadable file
  // gives an empty or partial table, never an error.
  KeyCacheFile(std::string path, std::int64_t scan_start);
  KeyCache& cache() { return *cache_; }
  // Writes what this scan learnt, keeping what other scans wrote. 0, or
  // the errno of the failure (the cache is then as it was, or damaged in a
  // way the next reader detects).
  int save();

 private:
  // What the file was when read: whether it has been rewritten or grown
  // since.
  struct Version {
    FileIdentity identity;
    std::int64_t size = -1;  // -1: there was none
    bool operator==(const Version&) const = default;
  };
  static int read(const std::string& path, FileBytes& bytes, Version& version);
  // Appends head, then the blocks of records, to a file still as
  // expected.
  int append(const std::string& head, const std::vector<std::string_view>& records,
             const Version& expected);

  std::string path_;
  std::int64_t scan_start_;
  std::unique_ptr<KeyCache> cache_;
  Version version_;
  bool sound_ = false;  // the whole file read without fault
};

}  // namespace varniskii
