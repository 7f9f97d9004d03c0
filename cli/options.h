// Options shared by sign and scan.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "core/directory_walk.h"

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
  IoMode io = IoMode::kAuto;  // --io uring|sync|auto
};

enum class Command { kSign, kScan };

// True when path names an existing directory (links followed).
bool is_directory(const std::string& path);

// Parses args for command; on a wrong call prints why and the usage on err
// and returns false.
// The walk's options, and for --io uring whether io_uring can run here:
// false with the reason printed on err when it cannot.
bool walk_options(const Options& options, const char* command,
                  WalkOptions& walk, std::FILE* err);

// "io: uring" or "io: sync": which path read the files.
inline const char* io_summary(const WalkStats& stats) {
  return stats.uring ? "io: uring" : "io: sync";
}

bool parse_options(Command command, const std::vector<std::string>& args,
                   Options& options, std::FILE* err);

}  // namespace varniskii::cli
