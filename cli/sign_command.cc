// varniskii-cli sign DIR [-o FILE] [--name NAME]: the signature lines of
// every admitted PE file below DIR, in walk order, in the signature file
// format; with --name, NAME stands before each "|" instead of the path.
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/interrupted_save.h"
#include "cli/summary.h"
#include "cli/text_output.h"
#include "cli/walk_step.h"
#include "cli/visible_text.h"
#include "core/file_io.h"
#include "core/line_sink.h"
#include "core/output_file.h"
#include "core/program_dir.h"
#include "core/signature_file.h"
#include "core/text_encoding.h"

namespace varniskii::cli {

namespace {

// The lines as sign writes them: each under --name NAME when given. Else
// a path the ANSI code page cannot hold is written with "?" in it: its
// line still carries the key, but names no file. Each is said, and
// counted. (A name given was checked before the walk.)
class SignLines final : public LineSink {
 public:
  SignLines(const std::optional<std::string>& name, ProgressHost& host,
            std::FILE* err, LineSink& next)
      : name_(name), host_(host), err_(err), next_(next) {}

  void add(SignatureLine line) override {
    if (name_) {
      line.left = *name_;
    } else if (!file_encoding_holds(line.left)) {
      ++nameless_;
      host_.clear();
      print_text(err_,
                 "varniskii-cli: %s: the ANSI code page cannot hold this "
                 "path; its line names no file\n",
                 visible_text(line.left).c_str());
    }
    next_.add(std::move(line));
  }
  void expect(std::size_t lines) override { next_.expect(lines); }

  std::uint64_t nameless() const { return nameless_; }

 private:
  const std::optional<std::string>& name_;
  ProgressHost& host_;
  std::FILE* err_;
  LineSink& next_;
  std::uint64_t nameless_ = 0;
};

}  // namespace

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
  // Redirected, standard output takes the bytes -o FILE would hold, as the
  // walk gives them: a pipe has them at once, and they are never all held.
  const bool stream = target == "-" && !is_console(out);
  std::optional<SignatureFileStream> streamed;
  std::vector<SignatureLine> lines;
  LineVector kept(lines);
  if (stream) {
    std::fflush(out);
    streamed.emplace(::fileno(out));
  }
  SignLines signed_lines(options.name, host, err,
                         stream ? static_cast<LineSink&>(*streamed) : kept);
  Walked walked = walk_folder(options, host, err, &signed_lines);

  int status = kExitOk;
  std::string written;
  if (stream) {
    if (int e = streamed->finish())
      status = fail(err, "sign: cannot write standard output: " +
                             error_text(e));
  } else if (target == "-") {
    // A console shows text: the paths as they are, not in the code page a
    // signature file holds them in.
    std::string text;
    for (const SignatureLine& line : lines)
      text += visible_text(line.left) + "|" + line.key + "\n";
    put_text(out, text);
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

  if (signed_lines.nameless() > 0)
    written += (written.empty() ? "" : "; ") +
               std::to_string(signed_lines.nameless()) + " lines name no file";
  write_summary(options, walked, Summary{std::nullopt, written}, out, err);
  // What was collected is written, but a tree not fully read is an error.
  if (status == kExitOk && walked.stats.incomplete()) status = kExitError;
  return status;
}

}  // namespace varniskii::cli
