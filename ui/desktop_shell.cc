/*
 * Lets the user pick a folder in Qt's dialog and passes links and folders to the desktop to open,
 * converting paths between Qt strings and file-name bytes.
 */
#include "ui/desktop_shell.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QUrl>

namespace varniskii {

std::optional<std::string> DesktopShell::choose_folder(const char* prompt) {
  // No folder preselected, only folders offered.
  const QString chosen = QFileDialog::getExistingDirectory(
      owner_, QString::fromUtf8(prompt), QString(),
      QFileDialog::ShowDirsOnly);
  // A cancelled dialog gives an empty string, reported as no choice.
  if (chosen.isEmpty()) return std::nullopt;
  return QFile::encodeName(chosen).toStdString();
}

void DesktopShell::open_url(const char* url) {
  QDesktopServices::openUrl(QUrl(QString::fromUtf8(url)));
}

void DesktopShell::open_folder(const std::string& path) {
  QDesktopServices::openUrl(QUrl::fromLocalFile(
      QFile::decodeName(QByteArray::fromStdString(path))));
}

}  // namespace varniskii
