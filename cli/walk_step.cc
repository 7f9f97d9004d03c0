/*
 * Turns a command's arguments into checked options, then walks the directory with them and, unless
 * turned off, a key cache. parse_and_check must come first, since it fills the options.walk that
 * walk_folder copies.
 */
#include "cli/walk_step.h"

#include "cli/cli.h"
#include "cli/text_output.h"
#include "cli/visible_text.h"
#include "core/file_io.h"
#include "core/file_stamps.h"
#include "core/key_cache_file.h"

namespace varniskii::cli {

std::optional<int> parse_and_check(Command command,
                                   const std::vector<std::string>& args,
                                   std::FILE* out, std::FILE* err,
                                   Options& options) {
  if (auto done = parse_call(command, args, out, err, options)) return done;
  if (!is_directory(options.dir))
    return fail(err, std::string(command_name(command)) +
                         ": not a directory: " + options.dir);
  if (!walk_options(options, command_name(command), options.walk, err))
    return kExitError;
  return std::nullopt;
}

Walked walk_folder(const Options& options, ProgressHost& host,
                   std::FILE* err, LineSink* lines) {
  Walked walked;
  // The clock starts before the cache is opened, so the seconds in the summary cover that work
  // too.
  walked.start = std::chrono::steady_clock::now();
  // An empty path means no cache: --no-cache wins over --cache FILE, and an empty path from either
  // source has the same effect.
  const std::string cache_path =
      options.no_cache ? "" : options.cache.value_or(default_cache_path());
  std::unique_ptr<KeyCacheFile> cache;
  // A copy, because its cache pointer leads into an object that ends with this call.
  WalkOptions walk = options.walk;
  if (!cache_path.empty()) {
    cache = std::make_unique<KeyCacheFile>(cache_path, stamp_clock());
    walk.cache = &cache->cache();
    walked.cached = true;
  }
  LineVector kept(walked.lines);
  scan_directorycrc(options.dir, kAllFilesPattern, lines ? *lines : kept, host,
                    walk, &walked.stats);
  host.clear();
  if (cache) {
    const int e = cache->save();
    if (e != 0 && options.cache)
      print_text(err, "varniskii-cli: cannot write the cache %s: %s\n",
                 visible_text(cache_path).c_str(), error_text(e).c_str());
  }
  return walked;
}

}  // namespace varniskii::cli
