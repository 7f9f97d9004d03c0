// varniskii-cli scan DIR [-d FILE]...: lists every file below DIR whose key
// is in the database, as "path: name FOUND" or one JSON object a line.
#include <cstring>

#include "cli/cli.h"
#include "cli/json_text.h"
#include "cli/summary.h"
#include "cli/text_output.h"
#include "cli/walk_step.h"
#include "cli/visible_text.h"
#include "core/file_io.h"
#include "core/matcher.h"
#include "core/program_dir.h"
#include "core/signature_file.h"

namespace varniskii::cli {

namespace {

void print_match(std::FILE* out, bool json, const SignatureLine& line,
                 const std::string& name, TextEncoding encoding) {
  if (json) {
    std::string row = "{\"path\":" + json_string(line.left) +
                      ",\"name\":" + json_string(name) +
                      ",\"key\":" + json_string(line.key);
    // The readings of GBK names, beside the exact bytes.
    const std::string path_text = json_reading(line.left);
    if (!path_text.empty()) row += ",\"path_text\":" + path_text;
    const std::string name_text = json_reading(name, encoding);
    if (!name_text.empty()) row += ",\"name_text\":" + name_text;
    row += "}\n";
    put_text(out, row);
  } else {
    // A CR or LF in a file name (or an LF in a database name) would start
    // a line of its own and could forge a FOUND line, and other control
    // bytes could erase one on a terminal: visible_text shows each as "?".
    put_text(out, visible_text(line.left) + ": " +
                      visible_text(name, encoding) + " FOUND\n");
  }
}

std::string cannot_read(const std::string& db, const Error& error) {
  return "scan: cannot read database " + db + ": " + error.why();
}

}  // namespace

int scan_command(const std::vector<std::string>& args, std::FILE* out,
                 std::FILE* err) {
  Options options;
  if (auto done = parse_and_check(Command::kScan, args, out, err, options))
    return *done;
  const bool default_db = options.databases.empty();
  if (default_db)
    options.databases.push_back(signature_folder().path + kDatabaseName);
  // Each database is opened once, before the walk: a missing one, or a
  // UTF-16 file, ends the call at once, and matching reads exactly the
  // file that was checked.
  std::vector<Fd> databases(options.databases.size());
  for (std::size_t i = 0; i < databases.size(); ++i) {
    const std::string& db = options.databases[i];
    if (int e = open_input(db, databases[i])) {
      // Without a database nothing can match: a scan would say "clean"
      // about every tree.
      if (default_db)
        return fail(err, "scan: no database: cannot read " + db + ": " +
                             error_text(e) + " (give one with -d FILE)");
      return fail(err, cannot_read(db, Error::system(e)));
    }
    if (const Error e = signature_file_start_error(databases[i].get());
        e.failed())
      return fail(err, cannot_read(db, e));
  }

  ProgressHost host(err, options.quiet);
  const Walked walked = walk_folder(options, host, err);

  // Every database is read at least up to its first line with a "|", even
  // when nothing was collected: a database without one is almost surely
  // the wrong file, and is said to be only once it was read to its end.
  Matcher matcher(walked.lines);
  int status = kExitOk;
  std::uint64_t lines_with_bar = 0;
  std::vector<std::string> barless;  // read whole, and no line with a "|"
  for (std::size_t i = 0; i < databases.size(); ++i) {
    if (!databases[i].ok()) continue;
    const std::string& db = options.databases[i];
    const ReadSummary read =
        matcher.offer_file(databases[i].get(), host, {.until_bar = true});
    if (!read.ok()) {
      status = fail(err, cannot_read(db, read.error));
    } else {
      lines_with_bar += read.lines_with_bar;
      if (read.lines > 0 && read.lines_with_bar == 0) barless.push_back(db);
    }
  }
  std::uint64_t matches = 0;
  matcher.emit(host, [&](const SignatureLine& line, const std::string& name,
                          TextEncoding encoding) {
    print_match(out, options.json, line, name, encoding);
    ++matches;
  });
  std::fflush(out);
  // With no signature line at all (an empty file, a text file, UTF-16
  // without its mark) nothing could be found: not a clean result. Bare
  // keys that matched are said to be odd, as a file among others is.
  if (status == kExitOk && lines_with_bar == 0 && matches == 0) {
    status = fail(err, databases.size() == 1
                           ? "scan: no line of " + options.databases[0] +
                                 " holds a '|': it is not a signature database"
                           : std::string("scan: no line of any database holds "
                                         "a '|': none is a signature database"));
  } else {
    for (const std::string& db : barless)
      print_text(err,
                 "varniskii-cli: no line of %s holds a '|'; it is probably "
                 "not a signature database\n",
                 visible_text(db).c_str());
  }

  write_summary(options, walked, Summary{matches, ""}, out, err);
  // Grayware found wins; a tree not fully read is never reported clean.
  if (matches > 0) return kExitFound;
  if (status != kExitOk || walked.stats.incomplete()) return kExitError;
  return kExitOk;
}

}  // namespace varniskii::cli
