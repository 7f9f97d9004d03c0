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
#include "core/signature_line.h"

namespace varniskii::cli {

// Parses args for command and checks that DIR is a directory. The exit
// status when the command ends here (0 after --help), else nothing.
std::optional<int> parse_and_check(Command command,
                                   const std::vector<std::string>& args,
                                   std::FILE* out, std::FILE* err,
                                   Options& options);

struct Walked {
  std::vector<SignatureLine> lines;
  WalkStats stats;
  std::chrono::steady_clock::time_point start;
};

// Walks options.dir on options.jobs threads, showing progress on host; the
// progress line is gone when it returns.
Walked walk_folder(const Options& options, ProgressHost& host);

}  // namespace varniskii::cli
