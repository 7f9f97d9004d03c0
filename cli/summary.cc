#include "cli/summary.h"

#include <vector>

#include "cli/text_output.h"
#include "cli/visible_text.h"

namespace varniskii::cli {

namespace {

// One count of the summary, in the order both forms give them.
struct Count {
  const char* field;  // the JSON object's name for it
  std::uint64_t n;
  std::string words;  // after the number in the line; empty: JSON only
};

std::vector<Count> counts(const Options& options, const Walked& walked,
                          const Summary& summary) {
  const WalkStats& stats = walked.stats;
  std::vector<Count> c = {
      {"entries", stats.entries, "entries examined"},
      {"fingerprinted", stats.fingerprinted, "PE files fingerprinted"},
      {"matches", summary.matches.value_or(0), summary.matches ? "matches" : ""},
      {"unreadable_files", stats.unreadable_files, "unreadable files"},
      {"unreadable_directories", stats.unreadable_directories,
       "unreadable directories"},
      {"links_not_followed", stats.links_not_followed, "links not followed"},
      // Only bind mounts make cycles: most trees have none to count.
      {"cycles_not_followed", stats.cycles_not_followed,
       stats.cycles_not_followed == 0   ? ""
       : stats.cycles_not_followed == 1 ? "directory cycle not followed"
                                        : "directory cycles not followed"},
  };
  if (options.archives.enabled) {
    c.push_back({"archive_members", stats.archive.members,
                 "archive members examined"});
    c.push_back({"archive_fingerprinted", stats.archive.fingerprinted,
                 "fingerprinted"});
    c.push_back({"unreadable_members", stats.archive.unreadable, "unreadable"});
  }
  // Outcomes taken unread, in the line only when a cache was in use.
  c.push_back({"from_cache", stats.from_cache,
               walked.cached ? "from the cache" : ""});
  return c;
}

// "uring", "sync", or "uring+sync" when some files went each way: which
// path read the files.
const char* io_used(const WalkStats& stats) {
  if (!stats.uring) return "sync";
  return stats.sync ? "uring+sync" : "uring";
}

// What --io auto settled on, with a leading comma; empty for the other
// modes.
std::string auto_json(const WalkStats& stats) {
  if (stats.io_choice == IoChoice::kNotAuto) return "";
  return std::string(",\"io_auto\":\"") + io_choice_name(stats.io_choice) +
         "\"";
}

}  // namespace

void write_summary(const Options& options, const Walked& walked,
                   const Summary& summary, std::FILE* out, std::FILE* err) {
  const std::chrono::duration<double> seconds =
      std::chrono::steady_clock::now() - walked.start;
  const std::vector<Count> all = counts(options, walked, summary);
  const std::string io = io_used(walked.stats);
  if (options.json) {
    std::string object = "{\"summary\":{";
    for (const Count& c : all)
      object += "\"" + std::string(c.field) + "\":" + std::to_string(c.n) + ",";
    char time[32];
    std::snprintf(time, sizeof time, "%.3f", seconds.count());
    object += "\"seconds\":" + std::string(time) + ",\"io\":\"" + io + "\"" +
              auto_json(walked.stats) + "}}\n";
    put_text(out, object);
  }
  if (options.quiet) return;
  std::string line;
  for (const Count& c : all)
    if (!c.words.empty()) line += std::to_string(c.n) + " " + c.words + ", ";
  char time[32];
  std::snprintf(time, sizeof time, "%.2f s", seconds.count());
  line += std::string(time) + ", io: " + io;
  if (walked.stats.io_choice != IoChoice::kNotAuto)
    line += std::string(" (auto: ") + io_choice_name(walked.stats.io_choice) +
            ")";
  if (!summary.note.empty()) line += "; " + visible_text(summary.note);
  line += '\n';
  put_text(err, line);
}

}  // namespace varniskii::cli
