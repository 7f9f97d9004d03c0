// The closing counts of sign and scan: a line on standard error unless
// --quiet, and for scan --json a last object on standard output.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "cli/options.h"
#include "cli/walk_step.h"

namespace varniskii::cli {

struct Summary {
  std::optional<std::uint64_t> matches;  // scan only
  std::string note;                      // sign: where the lines went
};

// Writes the summary of walked, timed from its start to now.
void write_summary(const Options& options, const Walked& walked,
                   const Summary& summary, std::FILE* out, std::FILE* err);

}  // namespace varniskii::cli
