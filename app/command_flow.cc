#include "app/command_flow.h"

#include <cerrno>
#include <cstdint>

#include "core/output_file.h"
#include "core/signature_file.h"
#include "core/stop_flag.h"
#include "core/text_encoding.h"

namespace varniskii {

namespace {
// The status text for a database that could not be read. Away from the
// program the user must be told which folder was looked in.
std::string database_status(const Error& error, const SignatureFolder& files) {
  if (error.is_utf16_file()) return kUtf16DatabaseStatus;
  const bool missing = error.code() == ENOENT;
  if (files.beside_program)
    return missing ? kNoDatabaseStatus : kUnreadableDatabaseStatus;
  return (missing ? kNoFileStatus : kUnreadableFileStatus) + files.path +
         kDatabaseName;
}
}  // namespace

bool scan_folder(CommandHost& host, const SignatureFolder& files,
                 const std::string& folder, const FolderWalk& walk,
                 const MatchSink& add_row) {
  host.begin_command();
  std::vector<SignatureLine> lines;
  walk(folder, lines);
  // The database is read only when the walk collected something.
  bool ran_to_end = true;
  Error database_error;
  if (!lines.empty()) {
    // A Stop during the walk adds no rows; a Stop during the database read
    // keeps the rows already found.
    const bool stopped_in_walk = stop_requested();
    Matcher matcher(lines);
    const ReadSummary read =
        matcher.offer_file(files.path + kDatabaseName, host);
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
  if (database_error.failed())
    host.set_status(database_status(database_error, files));
  if (const std::string unread = host.unreadable_note(); !unread.empty())
    host.set_status(database_error.failed()
                        ? host.status() + kStatusSeparator + unread
                        : unread);
  host.show_status();
  return ran_to_end;
}

void sign_folder(CommandHost& host, const SignatureFolder& files,
                 const std::string& folder, const FolderWalk& walk) {
  host.begin_command();
  std::vector<SignatureLine> lines;
  walk(folder, lines);
  // With nothing collected no file is written and an earlier one stays.
  const std::string target = files.path + kNewSignaturesName;
  int err = 0;
  if (!lines.empty()) {
    err = make_signature_folder(files);
    if (err == 0) err = save_output(signature_file_pieces(lines), target);
  }
  // The file is written all the same, but without the files that could
  // not be read; the status line says how many. Away from the program the
  // user must be told where the file went.
  std::string text;
  if (files.beside_program)
    text = err == 0 ? kGeneratedStatus : kNotWrittenStatus;
  else
    text = (err == 0 ? kGeneratedAtStatus : kNotWrittenAtStatus) + target;
  if (const std::string unread = host.unreadable_note(); !unread.empty())
    text += kStatusSeparator + unread;
  // A path the ANSI code page cannot hold is written with "?" in it: its
  // line keeps the key but names no file (never so on Linux).
  std::uint64_t nameless = 0;
  if (err == 0) {
    for (const SignatureLine& line : lines)
      if (!file_encoding_holds(line.left)) ++nameless;
  }
  if (nameless > 0)
    text += kStatusSeparator + std::to_string(nameless) + kNamelessLinesNote;
  host.set_status(text);
  host.show_status();
}

}  // namespace varniskii
