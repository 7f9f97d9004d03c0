// varniskii-cli db check FILE...: the lines of signature files that can
// never match or never win, as "FILE:LINE: message" (the form editors jump
// to) or one JSON object a line, then each file's counts.
#include "cli/cli.h"
#include "cli/json_text.h"
#include "cli/options.h"
#include "cli/text_output.h"
#include "cli/visible_text.h"
#include "core/signature_check.h"
#include "core/signature_file.h"

namespace varniskii::cli {

namespace {

unsigned long long n(std::uint64_t value) { return value; }

void print_finding(std::FILE* out, bool json, const std::string& file,
                   const Finding& finding) {
  if (json)
    print_text(out, "{\"file\":%s,\"line\":%llu,\"kind\":\"%s\",\"message\":%s}\n",
               json_string(file).c_str(), n(finding.line),
               finding_kind_name(finding.kind),
               json_string(finding.message).c_str());
  else
    print_text(out, "%s:%llu: %s\n", visible_text(file).c_str(),
               n(finding.line), visible_text(finding.message).c_str());
}

void print_summary(std::FILE* out, std::FILE* err, bool json,
                   const std::string& file, const CheckSummary& s) {
  if (json)
    print_text(out,
               "{\"summary\":{\"file\":%s,\"lines\":%llu,"
               "\"signature_lines\":%llu,\"distinct_keys\":%llu,"
               "\"findings\":%llu}}\n",
               json_string(file).c_str(), n(s.lines), n(s.signature_lines),
               n(s.distinct_keys), n(s.findings));
  // After the findings it counts, when both go to one terminal.
  std::fflush(out);
  print_text(err,
             "%s: %llu lines, %llu signature lines, %llu distinct keys, "
             "%llu findings\n",
             visible_text(file).c_str(), n(s.lines), n(s.signature_lines),
             n(s.distinct_keys), n(s.findings));
}

}  // namespace

int check_command(const std::vector<std::string>& args, std::FILE* out,
                  std::FILE* err) {
  Options options;
  if (auto done = parse_call(Command::kDbCheck, args, out, err, options))
    return *done;
  bool found = false;
  bool failed = false;
  for (const std::string& file : options.operands) {
    const CheckSummary summary =
        check_signature_file(file, [&](const Finding& finding) {
          print_finding(out, options.json, file, finding);
        });
    found = found || summary.findings > 0;
    if (summary.error.failed()) {
      std::fflush(out);
      fail(err, "db check: cannot read " + file + ": " +
                    summary.error.why());
      failed = true;
      continue;
    }
    print_summary(out, err, options.json, file, summary);
  }
  // Findings win, as grayware does for scan.
  if (found) return kExitFound;
  return failed ? kExitError : kExitOk;
}

}  // namespace varniskii::cli
