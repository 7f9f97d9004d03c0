#include "cli/summary.h"

#include "cli/text_output.h"
#include "cli/visible_text.h"

namespace varniskii::cli {

namespace {

std::string count(std::uint64_t n) { return std::to_string(n); }

// The summary object's archive fields, with a trailing comma; empty when
// archives are off.
std::string archive_json(const ArchiveOptions& archives,
                         const WalkStats& stats) {
  if (!archives.enabled) return "";
  return "\"archive_members\":" + count(stats.archive.members) +
         ",\"archive_fingerprinted\":" + count(stats.archive.fingerprinted) +
         ",\"unreadable_members\":" + count(stats.archive.unreadable) + ",";
}

}  // namespace

void write_summary(const Options& options, const Walked& walked,
                   const Summary& summary, std::FILE* out, std::FILE* err) {
  const std::chrono::duration<double> seconds =
      std::chrono::steady_clock::now() - walked.start;
  const WalkStats& stats = walked.stats;
  if (options.json) {
    char time[32];
    std::snprintf(time, sizeof time, "%.3f", seconds.count());
    const std::string object =
        "{\"summary\":{\"entries\":" + count(stats.entries) +
        ",\"fingerprinted\":" + count(stats.fingerprinted) +
        ",\"matches\":" + count(summary.matches.value_or(0)) +
        ",\"unreadable_files\":" + count(stats.unreadable_files) +
        ",\"unreadable_directories\":" + count(stats.unreadable_directories) +
        ",\"links_not_followed\":" + count(stats.links_not_followed) +
        ",\"cycles_not_followed\":" + count(stats.cycles_not_followed) + "," +
        archive_json(options.archives, stats) + "\"seconds\":" + time +
        ",\"io\":\"" + io_used(stats) + "\"}}\n";
    put_text(out, object);
  }
  if (options.quiet) return;
  std::string line = count(stats.entries) + " entries examined, " +
                     count(stats.fingerprinted) + " PE files fingerprinted, ";
  if (summary.matches) line += count(*summary.matches) + " matches, ";
  line += count(stats.unreadable_files) + " unreadable files, " +
          count(stats.unreadable_directories) + " unreadable directories, " +
          count(stats.links_not_followed) + " links not followed";
  // Only bind mounts make cycles: most trees have none to count.
  if (stats.cycles_not_followed != 0)
    line += ", " + count(stats.cycles_not_followed) +
            (stats.cycles_not_followed == 1 ? " directory cycle"
                                            : " directory cycles") +
            " not followed";
  line += archive_summary(options.archives, stats) + ", ";
  char time[32];
  std::snprintf(time, sizeof time, "%.2f s", seconds.count());
  line += time;
  line += std::string(", io: ") + io_used(stats);
  if (!summary.note.empty()) line += "; " + visible_text(summary.note);
  line += '\n';
  put_text(err, line);
}

}  // namespace varniskii::cli
