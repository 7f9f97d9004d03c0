// The commands' options: one table, one row per option, read with
// getopt_long so that the usual forms work (--jobs=2, -j2, -j 2, -qj2,
// --db=FILE, -dFILE, and "--" before a DIR whose name begins with "-").
// A new option is a new row in options.cc; the help lists it from there.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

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
};

enum class Command { kKey, kSign, kScan, kDbCheck, kDbMerge };

// "key", "sign", "scan", "db check" or "db merge", as messages name the
// command.
const char* command_name(Command command);

// Parses args (the words after the command) for command; on a wrong call
// prints why and the usage on err and returns false.
bool parse_options(Command command, const std::vector<std::string>& args,
                   Options& options, std::FILE* err);

// The help's lines for the options, one per row of the table.
std::string options_help();

}  // namespace varniskii::cli
