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
  if (auto done = parse_call(Command::kKey, args, out, err, options))
    return *done;
  int status = kExitOk;
  for (const std::string& file : options.operands) {
    std::string key;
    // A file that fails does not stop the loop: the later ones are still keyed, and one failure is
    // enough to make the exit status kExitError.
    if (int e = newcrc(file, key)) {
      fail(err, "cannot read " + file + ": " + std::strerror(e));
      status = kExitError;
    }
    // Also runs after a failure, so output lines stay in step with the operands.
    print_text(out, "%s\n", key.c_str());
  }
  return status;
}

}  // namespace varniskii::cli
