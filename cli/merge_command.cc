// varniskii-cli db merge INTO FROM...: appends to INTO the lines of the
// FROM files whose keys it lacks, and says how many were added and how
// many were already there (--verbose: each of those, with its holder).
#include "cli/cli.h"
#include "cli/interrupted_save.h"
#include "cli/options.h"
#include "cli/text_output.h"
#include "cli/visible_text.h"
#include "core/signature_merge.h"

namespace varniskii::cli {

namespace {

// "FROM:LINE: ..." like a finding of db check, so an editor can jump to it.
void print_already(std::FILE* out, const AlreadyThere& a) {
  const std::string holder =
      a.holder.empty() ? "an empty name"
                       : "\"" + visible_text(a.holder, a.holder_encoding) + "\"";
  const std::string where = a.in_into ? "" : " by an earlier line to be added";
  print_text(out, "%s:%llu: key %s is already there, held by %s%s\n",
             visible_text(a.from).c_str(),
             static_cast<unsigned long long>(a.line),
             visible_text(a.key).c_str(), holder.c_str(), where.c_str());
}

}  // namespace

int merge_command(const std::vector<std::string>& args, std::FILE* out,
                  std::FILE* err) {
  Options options;
  if (auto done = parse_call(Command::kDbMerge, args, out, err, options))
    return *done;
  if (auto refused = refuse_bad_name(Command::kDbMerge, options, err))
    return *refused;
  const std::string& into = options.operands[0];
  const std::vector<std::string> from(options.operands.begin() + 1,
                                      options.operands.end());
  MergeResult result;
  {
    SaveInterruptGuard guard;
    result = merge_signature_files(into, from, options.name, guard.pending());
  }
  if (!result.ok())
    return fail(err, "db merge: " + result.error.text() + "; nothing written");
  if (options.verbose)
    for (const AlreadyThere& a : result.already) print_already(out, a);
  std::fflush(out);
  print_text(err, "%llu lines added to %s, %llu already there\n",
             static_cast<unsigned long long>(result.added),
             visible_text(into).c_str(),
             static_cast<unsigned long long>(result.already.size()));
  return kExitOk;
}

}  // namespace varniskii::cli
