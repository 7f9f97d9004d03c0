// varniskii-cli sign DIR [-o FILE]: the signature lines of every admitted
// PE file below DIR, in walk order, in the signature file format.
#include <sys/stat.h>

#include <chrono>
#include <cstring>

#include "cli/cli.h"
#include "cli/options.h"
#include "cli/progress_host.h"
#include "core/directory_walk.h"
#include "core/file_io.h"
#include "core/program_dir.h"
#include "core/signature_file.h"

namespace varniskii::cli {

int sign_command(const std::vector<std::string>& args, std::FILE* out,
                 std::FILE* err) {
  Options options;
  if (!parse_options(Command::kSign, args, options, err)) return kExitError;
  if (options.help) {
    print_usage(out);
    return kExitOk;
  }
  if (!is_directory(options.dir))
    return fail(err, "sign: not a directory: " + options.dir);
  const std::string target = options.output_given
                                 ? options.output
                                 : program_directory() + kNewSignaturesName;

  const auto start = std::chrono::steady_clock::now();
  ProgressHost host(err, options.quiet);
  std::vector<SignatureLine> lines;
  WalkStats stats;
  scan_directorycrc(options.dir, kAllFilesPattern, lines, host,
                    walk_options(options.jobs, options.archives), &stats);
  host.clear();

  int status = kExitOk;
  std::string written;
  if (target == "-") {
    const std::string bytes = signature_file_bytes(lines);
    std::fflush(out);
    if (!write_all(::fileno(out), bytes.data(), bytes.size()))
      status = fail(err, std::string("sign: cannot write standard output: ") +
                             std::strerror(errno));
  } else if (lines.empty()) {
    // Like the window: nothing collected, nothing written, the old file kept.
    written = "nothing collected; " + target + " not written";
  } else if (int e = replace_file(signature_file_bytes(lines), target)) {
    status = fail(err, "sign: cannot write " + target + ": " +
                           std::strerror(e) + " (any earlier file is unchanged)");
  } else {
    written = "written to " + target;
  }

  if (!options.quiet) {
    const std::chrono::duration<double> seconds =
        std::chrono::steady_clock::now() - start;
    std::fprintf(err,
                 "%llu entries examined, %llu PE files fingerprinted, "
                 "%llu unreadable directories%s, %.2f s%s%s\n",
                 static_cast<unsigned long long>(stats.entries),
                 static_cast<unsigned long long>(stats.fingerprinted),
                 static_cast<unsigned long long>(stats.unreadable_directories),
                 archive_summary(options.archives, stats).c_str(),
                 seconds.count(), written.empty() ? "" : "; ", written.c_str());
  }
  // The lines are written, but some archive members could not be keyed.
  if (status == kExitOk && stats.archive.unreadable > 0) return kExitError;
  return status;
}

}  // namespace varniskii::cli
