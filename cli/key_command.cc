// varniskii-cli key FILE...: the key newcrc gives for each file.
#include <cstring>

#include "cli/cli.h"
#include "cli/options.h"
#include "cli/text_output.h"
#include "core/signature_key.h"

namespace varniskii::cli {

int key_command(const std::vector<std::string>& args, std::FILE* out,
                std::FILE* err) {
  Options options;
  if (!parse_options(Command::kKey, args, options, err)) return kExitError;
  if (options.help) {
    print_usage(out);
    return kExitOk;
  }
  int status = kExitOk;
  for (const std::string& file : options.operands) {
    std::string key;
    if (int e = newcrc(file, key)) {
      fail(err, "cannot read " + file + ": " + std::strerror(e));
      status = kExitError;
    }
    print_text(out, "%s\n", key.c_str());
  }
  return status;
}

}  // namespace varniskii::cli
