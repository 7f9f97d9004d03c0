#include "cli/options.h"

#include <sys/stat.h>

#include "cli/cli.h"

namespace varniskii::cli {

namespace {

bool wrong_call(std::FILE* err, const std::string& why) {
  fail(err, why);
  print_usage(err);
  return false;
}

}  // namespace

bool is_directory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool parse_options(Command command, const std::vector<std::string>& args,
                   Options& options, std::FILE* err) {
  const bool sign = command == Command::kSign;
  const std::string name = sign ? "sign" : "scan";
  options.jobs = default_jobs();
  std::vector<std::string> positional;
  bool options_done = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    auto value = [&](std::string& into) {
      if (i + 1 >= args.size())
        return wrong_call(err, name + ": " + arg + " needs a value");
      into = args[++i];
      return true;
    };
    if (options_done || arg == "-" || arg.empty() || arg[0] != '-') {
      positional.push_back(arg);
    } else if (arg == "--") {
      options_done = true;
    } else if (arg == "-h" || arg == "--help") {
      options.help = true;
      return true;
    } else if (arg == "-q" || arg == "--quiet") {
      options.quiet = true;
    } else if (arg == "-j" || arg == "--jobs") {
      std::string text;
      if (!value(text)) return false;
      if (!parse_jobs(text, options.jobs))
        return wrong_call(err, name + ": --jobs takes a number from 1 to 256");
    } else if (sign && (arg == "-o" || arg == "--output")) {
      if (!value(options.output)) return false;
      options.output_given = true;
    } else if (!sign && (arg == "-d" || arg == "--db")) {
      std::string db;
      if (!value(db)) return false;
      options.databases.push_back(db);
    } else if (is_archive_option(arg)) {
      std::string text, why;
      if (archive_option_takes_value(arg) && !value(text)) return false;
      if (!apply_archive_option(arg, text, options.archives, why))
        return wrong_call(err, name + ": " + why);
    } else if (!sign && arg == "--json") {
      options.json = true;
    } else {
      return wrong_call(err, name + ": unknown option '" + arg + "'");
    }
  }
  if (positional.size() != 1)
    return wrong_call(err, name + ": give exactly one DIR");
  options.dir = positional[0];
  return true;
}

}  // namespace varniskii::cli
