/*
 * Lends the key cache at the default path to one walk and saves it afterwards; with an empty path
 * the walk runs on the caller's options unchanged.
 */
#include "core/cached_walk.h"

#include <memory>

#include "core/file_stamps.h"
#include "core/key_cache_file.h"

namespace varniskii {

void scan_with_user_cache(const std::string& directory,
                          const std::string& pattern,
                          std::vector<SignatureLine>& lines, Host& host,
                          WalkOptions options, WalkStats* stats) {
  const std::string path = default_cache_path();
  std::unique_ptr<KeyCacheFile> cache;
  if (!path.empty()) {
    cache = std::make_unique<KeyCacheFile>(path, stamp_clock());
    // options is this function's own copy, so the borrowed pointer does not reach the caller.
    options.cache = &cache->cache();
  }
  scan_directorycrc(directory, pattern, lines, host, options, stats);
  if (cache) cache->save();
}

}  // namespace varniskii
