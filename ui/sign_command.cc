#include "ui/sign_command.h"

#include <QPushButton>

#include "core/name_pattern.h"
#include "ui/Unit1.h"

namespace varniskii {

void sign_command(TForm1& form, const std::string& folder) {
  const auto walk = [&form](const std::string& dir,
                            std::vector<SignatureLine>& lines) {
    form.scan_directorycrc(dir, kAllFilesPattern, lines);
  };
  sign_folder(form.host(), form.files(), folder, walk);
  form.Button4->setText(QString::fromUtf8(kSignCaption));
  // A window on its way out opens no file manager.
  if (!form.closing()) form.shell().open_folder(form.files().path);
}

}  // namespace varniskii
