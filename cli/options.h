// The commands' options: one table, one row per option, read with
// getopt_long so that the usual forms work (--jobs=2, -j2, -j 2, -qj2,
// --db=FILE, -dFILE, and "--" before a DIR whose name begins with "-").
// A new option is a new row in options.cc; the help lists it from there.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "core/directory_walk.h"
#include "cli/archive_options.h"

namespace varniskii::cli {

struct Options {
  std::vector<std::string> operands;   // the words that are no options
  std::string dir;                     // sign, scan: the one operand
  std::string output;                  // sign: -o
  bool output_given = false;
  std::vector<std::string> databases;  // scan: -d, in order
  std::optional<std::string> name;     // sign, db merge: --name
  bool json = false;
  bool verbose = false;
  bool quiet = false;
  bool help = false;
  int jobs = 0;
  IoMode io = IoMode::kAuto;  // --io uring|sync|auto
  ArchiveOptions archives;
  std::optional<std::string> cache;  // --cache FILE
  bool no_cache = false;
  WalkOptions walk;  // from the above, set by walk_options
};

enum class Command { kKey, kSign, kScan, kDbCheck, kDbMerge };

// "key", "sign", "scan", "db check" or "db merge", as messages name the
// command.
const char* command_name(Command command);

// Parses args (the words after the command) for command; on a wrong call
// prints why and where help is on err and returns false.
bool parse_options(Command command, const std::vector<std::string>& args,
                   Options& options, std::FILE* err);

// The walk's options from options, checked: for --io uring whether
// io_uring can run here and is not asked for beside --archives; false with
// the reason printed on err when it cannot.
bool walk_options(const Options& options, const char* command,
                  WalkOptions& walk, std::FILE* err);

// The help's lines for the options, one per row of the table.
std::string options_help();

}  // namespace varniskii::cli
