// The step sign and scan share: parse the call, check DIR, walk it with a
// progress line. What the walk leaves goes on to the command's own work
// (writing the lines, matching them) and then to the summary.
#pragma once

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cli/options.h"
#include "cli/progress_host.h"
#include "core/directory_walk.h"
#include "core/line_sink.h"
#include "core/signature_line.h"

namespace varniskii::cli {

// Parses args for command and checks that DIR is a directory. The exit
// status when the command ends here (0 after --help), else nothing.
std::optional<int> parse_and_check(Command command,
                                   const std::vector<std::string>& args,
                                   std::FILE* out, std::FILE* err,
                                   Options& options);

struct Walked {
  std::vector<SignatureLine> lines;  // unless they went to a sink
  WalkStats stats;
  std::chrono::steady_clock::time_point start;
  bool cached = false;  // a key cache was used
};

// Walks options.dir on options.jobs threads, showing progress on host; the
// progress line is gone when it returns. Unless --no-cache, unchanged files'
// outcomes come from the key cache (--cache FILE, else the user's), which
// then keeps this walk's; a cache that cannot be written is named on err
// when it was chosen with --cache, and never changes the result. lines,
// when given, takes the lines as they come instead of Walked::lines.
Walked walk_folder(const Options& options, ProgressHost& host, std::FILE* err,
                   LineSink* lines = nullptr);

}  // namespace varniskii::cli
