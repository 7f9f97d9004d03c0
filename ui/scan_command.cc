/*
 * Runs scan_folder with two callbacks, one walking the folder through the form, the other
 * appending each match to ListView1.
 */
#include "ui/scan_command.h"

#include <QPushButton>
#include <QTreeWidget>

#include "core/name_pattern.h"
#include "core/text_encoding.h"
#include "ui/Unit1.h"
#include "ui/display_text.h"

namespace varniskii {

void scan_command(TForm1& form, const std::string& folder) {
  const auto walk = [&form](const std::string& dir,
                            std::vector<SignatureLine>& lines) {
    form.scan_directorycrc(dir, kAllFilesPattern, lines);
  };
  // The name arrives with its encoding and is converted by it; the path has none, so display_text
  // judges it from the bytes.
  const auto add_row = [&form](const SignatureLine& line,
                               const std::string& name, TextEncoding encoding) {
    form.ListView1->addTopLevelItem(new QTreeWidgetItem(
        {display_text(line.left), display_text(utf8_text(name, encoding))}));
  };
  // A stopped scan finds the caption restored by the nested click.
  if (scan_folder(form.host(), form.files(), folder, walk, add_row))
    form.Button1->setText(QString::fromUtf8(kScanCaption));
}

}  // namespace varniskii
