#include "ui/command_flow.h"

#include <cerrno>

#include "core/output_file.h"
#include "core/signature_file.h"
#include "core/stop_flag.h"

namespace varniskii {

namespace {
// The status text for a database that could not be read.
const char* database_status(int error) {
  if (error == kUtf16FileError) return kUtf16DatabaseStatus;
  if (error == ENOENT) return kNoDatabaseStatus;
  return kUnreadableDatabaseStatus;
}
}  // namespace

bool scan_folder(CommandHost& host, const std::string& program_dir,
                 const std::string& folder, const FolderWalk& walk,
                 const MatchSink& add_row) {
  host.begin_command();
  std::vector<SignatureLine> lines;
  walk(folder, lines);
  // The database is read only when the walk collected something.
  bool ran_to_end = true;
  int database_error = 0;
  if (!lines.empty()) {
    // A Stop during the walk adds no rows; a Stop during the database read
    // keeps the rows already found.
    const bool stopped_in_walk = stop_requested();
    Matcher matcher(lines);
    const ReadSummary read =
        matcher.offer_file(program_dir + kDatabaseName, host);
    database_error = read.error;
    if (!stopped_in_walk && stop_requested()) {
      matcher.emit_found(add_row);
      ran_to_end = false;
    } else {
      ran_to_end = matcher.emit(host, add_row);
    }
  }
  // Otherwise a database that is not there or that nothing can match in,
  // or files never keyed, would pass for a clean folder.
  if (database_error != 0) host.set_status(database_status(database_error));
  if (const std::string unread = host.unreadable_note(); !unread.empty())
    host.set_status(database_error != 0 ? host.status() + "；" + unread : unread);
  host.show_status();
  return ran_to_end;
}

void sign_folder(CommandHost& host, const std::string& program_dir,
                 const std::string& folder, const FolderWalk& walk) {
  host.begin_command();
  std::vector<SignatureLine> lines;
  walk(folder, lines);
  // With nothing collected no file is written and an earlier one stays.
  int err = 0;
  if (!lines.empty())
    err = save_output(signature_file_bytes(lines),
                      program_dir + kNewSignaturesName);
  // The file is written all the same, but without the files that could
  // not be read; the status line says how many.
  std::string text = err == 0 ? kGeneratedStatus : kNotWrittenStatus;
  if (const std::string unread = host.unreadable_note(); !unread.empty())
    text += "；" + unread;
  host.set_status(text);
  host.show_status();
}

}  // namespace varniskii
