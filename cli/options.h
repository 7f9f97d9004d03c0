// Options shared by sign and scan.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "cli/archive_options.h"

namespace varniskii::cli {

struct Options {
  std::string dir;
  std::string output;                  // sign: -o
  bool output_given = false;
  std::vector<std::string> databases;  // scan: -d, in order
  bool json = false;
  bool quiet = false;
  bool help = false;
  int jobs = 0;
  ArchiveOptions archives;
};

enum class Command { kSign, kScan };

// True when path names an existing directory (links followed).
bool is_directory(const std::string& path);

// Parses args for command; on a wrong call prints why and the usage on err
// and returns false.
bool parse_options(Command command, const std::vector<std::string>& args,
                   Options& options, std::FILE* err);

}  // namespace varniskii::cli
