#include "cli/walk_step.h"

#include "cli/cli.h"
#include "core/file_io.h"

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

Walked walk_folder(const Options& options, ProgressHost& host) {
  Walked walked;
  walked.start = std::chrono::steady_clock::now();
  scan_directorycrc(options.dir, kAllFilesPattern, walked.lines, host,
                    options.walk, &walked.stats);
  host.clear();
  return walked;
}

}  // namespace varniskii::cli
