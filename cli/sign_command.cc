// varniskii-cli sign DIR [-o FILE] [--name NAME]: the signature lines of
// every admitted PE file below DIR, in walk order, in the signature file
// format; with --name, NAME stands before each "|" instead of the path.
#include <cerrno>
#include <cstring>

#include "cli/cli.h"
#include "cli/interrupted_save.h"
#include "cli/summary.h"
#include "cli/text_output.h"
#include "cli/walk_step.h"
#include "cli/visible_text.h"
#include "core/file_io.h"
#include "core/output_file.h"
#include "core/program_dir.h"
#include "core/signature_file.h"
#include "core/text_encoding.h"

namespace varniskii::cli {

int sign_command(const std::vector<std::string>& args, std::FILE* out,
                 std::FILE* err) {
  Options options;
  if (auto done = parse_and_check(Command::kSign, args, out, err, options))
    return *done;
  if (auto refused = refuse_bad_name(Command::kSign, options, err))
    return *refused;
  std::string target = options.output;
  if (!options.output_given) {
    // The user's data folder is made on first use.
    const SignatureFolder folder = signature_folder();
    target = folder.path + kNewSignaturesName;
    if (int e = make_signature_folder(folder))
      return fail(err, "sign: cannot create " + folder.path + ": " +
                           error_text(e));
  }
  // Before the walk, which may take minutes: a missing folder or a
  // directory in the way is no reason to walk.
  if (target != "-") {
    if (int e = check_output(target))
      return fail(err, "sign: cannot write " + target + ": " + error_text(e));
  }

  ProgressHost host(err, options.quiet);
  Walked walked = walk_folder(options, host, err);
  if (options.name)
    for (SignatureLine& line : walked.lines) line.left = *options.name;
  const std::vector<SignatureLine>& lines = walked.lines;
  // A path the ANSI code page cannot hold is written with "?" in it: its
  // line still carries the key, but names no file. Each is said, and
  // counted. (A name given was checked before the walk.)
  std::uint64_t nameless = 0;
  if (!options.name) {
    for (const SignatureLine& line : lines) {
      bool lossy = false;
      path_in_file_encoding(line.left, &lossy);
      if (!lossy) continue;
      ++nameless;
      print_text(err,
                 "varniskii-cli: %s: the ANSI code page cannot hold this "
                 "path; its line names no file\n",
                 visible_text(line.left).c_str());
    }
  }

  int status = kExitOk;
  std::string written;
  if (target == "-" && is_console(out)) {
    // A console shows text: the paths as they are, not in the code page a
    // signature file holds them in.
    std::string text;
    for (const SignatureLine& line : lines)
      text += visible_text(line.left) + "|" + line.key + "\n";
    put_text(out, text);
  } else if (target == "-") {
    // Redirected, the bytes are those -o FILE would hold.
    std::fflush(out);
    if (!write_pieces(::fileno(out), signature_file_pieces(lines)))
      status = fail(err, std::string("sign: cannot write standard output: ") +
                             error_text(errno));
  } else if (lines.empty()) {
    // Like the window: nothing collected, nothing written, the old file kept.
    written = "nothing collected; " + target + " not written";
  } else {
    SaveInterruptGuard guard;
    if (int e = save_output(signature_file_pieces(lines), target,
                            guard.pending()))
      status = fail(err, "sign: cannot write " + target + ": " +
                             error_text(e) +
                             " (any earlier file is unchanged)");
    else
      written = "written to " + target;
  }

  if (nameless > 0)
    written += (written.empty() ? "" : "; ") + std::to_string(nameless) +
               " lines name no file";
  write_summary(options, walked, Summary{std::nullopt, written}, out, err);
  // What was collected is written, but a tree not fully read is an error.
  if (status == kExitOk && walked.stats.incomplete()) status = kExitError;
  return status;
}

}  // namespace varniskii::cli
