// varniskii-cli key FILE...: the key newcrc gives for each file.
#include <cstring>

#include "cli/cli.h"
#include "core/signature_key.h"

namespace varniskii::cli {

int key_command(const std::vector<std::string>& args, std::FILE* out,
                std::FILE* err) {
  std::vector<std::string> files;
  bool options_done = false;
  for (const std::string& arg : args) {
    if (!options_done && arg == "--") {
      options_done = true;
    } else if (!options_done && (arg == "-h" || arg == "--help")) {
      print_usage(out);
      return kExitOk;
    } else if (!options_done && arg.size() > 1 && arg[0] == '-') {
      fail(err, "key: unknown option '" + arg + "'");
      print_usage(err);
      return kExitError;
    } else {
      files.push_back(arg);
    }
  }
  if (files.empty()) {
    fail(err, "key: no FILE given");
    print_usage(err);
    return kExitError;
  }
  int status = kExitOk;
  for (const std::string& file : files) {
    std::string key;
    if (int e = newcrc(file, key)) {
      fail(err, "cannot read " + file + ": " + std::strerror(e));
      status = kExitError;
    }
    std::fprintf(out, "%s\n", key.c_str());
  }
  return status;
}

}  // namespace varniskii::cli
