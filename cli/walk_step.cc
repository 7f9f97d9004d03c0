#include "cli/walk_step.h"

#include "cli/cli.h"
#include "core/file_io.h"

namespace varniskii::cli {

std::optional<int> parse_and_check(Command command,
                                   const std::vector<std::string>& args,
                                   std::FILE* out, std::FILE* err,
                                   Options& options) {
  if (!parse_options(command, args, options, err)) return kExitError;
  if (options.help) {
    print_usage(out);
    return kExitOk;
  }
  if (!is_directory(options.dir))
    return fail(err, std::string(command_name(command)) +
                         ": not a directory: " + options.dir);
  WalkOptions walk;
  if (!walk_options(options, command_name(command), walk, err))
    return kExitError;
  return std::nullopt;
}

Walked walk_folder(const Options& options, ProgressHost& host) {
  Walked walked;
  walked.start = std::chrono::steady_clock::now();
  WalkOptions walk;
  walk.jobs = options.jobs;
  walk.io = options.io;
  walk.archives = options.archives.enabled;
  walk.archive_limits = options.archives.limits;
  scan_directorycrc(options.dir, kAllFilesPattern, walked.lines, host, walk,
                    &walked.stats);
  host.clear();
  return walked;
}

}  // namespace varniskii::cli
