#include "ui/sign_command.h"

#include <QPushButton>
#include <vector>

#include "core/name_pattern.h"
#include "core/output_file.h"
#include "core/signature_file.h"
#include "ui/Unit1.h"

namespace varniskii {

namespace {
constexpr char kGeneratedStatus[] = "已生成文件在本软件目录下newgraysoft.txt";
constexpr char kNotWrittenStatus[] = "无法写入文件newgraysoft.txt";
}  // namespace

void sign_command(TForm1& form, const std::string& folder) {
  UiHost& host = form.host();
  host.begin_command();
  std::vector<SignatureLine> lines;
  form.scan_directorycrc(folder, kAllFilesPattern, lines);
  // With nothing collected no file is written and an earlier one stays.
  int err = 0;
  if (!lines.empty())
    err = save_output(signature_file_bytes(lines),
                      form.program_dir() + kNewSignaturesName);
  form.Button4->setText(QString::fromUtf8(kSignCaption));
  // The file is written all the same, but without the files that could
  // not be read; the status line says how many.
  std::string text = err == 0 ? kGeneratedStatus : kNotWrittenStatus;
  if (const std::string unread = host.unreadable_note(); !unread.empty())
    text += "；" + unread;
  host.set_status(text);
  host.show_status();
  // A window on its way out opens no file manager.
  if (!form.closing()) form.shell().open_folder(form.program_dir());
}

}  // namespace varniskii
