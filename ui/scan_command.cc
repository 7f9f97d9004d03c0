#include "ui/scan_command.h"

#include <QPushButton>
#include <QTreeWidget>
#include <vector>

#include "core/matcher.h"
#include "core/name_pattern.h"
#include "core/signature_file.h"
#include "core/stop_flag.h"
#include "ui/Unit1.h"
#include "ui/display_text.h"

namespace varniskii {

void scan_command(TForm1& form, const std::string& folder) {
  UiHost& host = form.host();
  host.begin_command();
  std::vector<SignatureLine> lines;
  form.scan_directorycrc(folder, kAllFilesPattern, lines);
  // The database is read only when the walk collected something.
  bool ran_to_end = true;
  bool utf16 = false;
  if (!lines.empty()) {
    const auto add_row = [&form](const SignatureLine& line,
                                 const std::string& name) {
      form.ListView1->addTopLevelItem(
          new QTreeWidgetItem({display_text(line.left), display_text(name)}));
    };
    // A Stop during the walk adds no rows; a Stop during the database read
    // keeps the rows already found.
    const bool stopped_in_walk = stop_requested();
    Matcher matcher(lines);
    const ReadSummary read =
        matcher.offer_file(form.program_dir() + kDatabaseName, host);
    utf16 = read.error == kUtf16FileError;
    if (!stopped_in_walk && stop_requested()) {
      matcher.emit_found(add_row);
      ran_to_end = false;
    } else {
      ran_to_end = matcher.emit(host, add_row);
    }
  }
  // A stopped scan finds the caption restored by the nested click.
  if (ran_to_end) form.Button1->setText(QString::fromUtf8(kScanCaption));
  // Otherwise a database nothing can match in, or files never keyed, would
  // pass for a clean folder.
  if (utf16) host.set_status(kUtf16DatabaseStatus);
  if (const std::string unread = host.unreadable_note(); !unread.empty())
    host.set_status(utf16 ? host.status() + "；" + unread : unread);
  host.show_status();
}

}  // namespace varniskii
