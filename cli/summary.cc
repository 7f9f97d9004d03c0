#include "cli/summary.h"

#include "cli/visible_text.h"

namespace varniskii::cli {

namespace {

std::string count(std::uint64_t n) { return std::to_string(n); }

}  // namespace

void write_summary(const Options& options, const Walked& walked,
                   const Summary& summary, std::FILE* out, std::FILE* err) {
  const std::chrono::duration<double> seconds =
      std::chrono::steady_clock::now() - walked.start;
  const WalkStats& stats = walked.stats;
  if (options.json) {
    std::fprintf(out,
                 "{\"summary\":{\"entries\":%s,\"fingerprinted\":%s,"
                 "\"matches\":%s,\"unreadable_files\":%s,"
                 "\"unreadable_directories\":%s,\"links_not_followed\":%s,"
                 "\"seconds\":%.3f,\"io\":\"%s\"}}\n",
                 count(stats.entries).c_str(),
                 count(stats.fingerprinted).c_str(),
                 count(summary.matches.value_or(0)).c_str(),
                 count(stats.unreadable_files).c_str(),
                 count(stats.unreadable_directories).c_str(),
                 count(stats.links_not_followed).c_str(), seconds.count(),
                 stats.uring ? "uring" : "sync");
  }
  if (options.quiet) return;
  std::string line = count(stats.entries) + " entries examined, " +
                     count(stats.fingerprinted) + " PE files fingerprinted, ";
  if (summary.matches) line += count(*summary.matches) + " matches, ";
  line += count(stats.unreadable_files) + " unreadable files, " +
          count(stats.unreadable_directories) + " unreadable directories, " +
          count(stats.links_not_followed) + " links not followed, ";
  char time[32];
  std::snprintf(time, sizeof time, "%.2f s", seconds.count());
  line += time;
  line += std::string(", ") + io_summary(stats);
  if (!summary.note.empty()) line += "; " + visible_text(summary.note);
  line += '\n';
  std::fputs(line.c_str(), err);
}

}  // namespace varniskii::cli
