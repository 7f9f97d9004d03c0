// VarniskII: finds known grayware in unpacked software by the signature
// keys of its PE files. Starts the window and runs until it is closed.
#include <QApplication>
#include <QIcon>
#include <csignal>

#include "ui/Unit1.h"

int main(int argc, char** argv) {
  // Past a file-size limit a write should fail with an error we report,
  // not kill the program.
  std::signal(SIGXFSZ, SIG_IGN);
  QApplication application(argc, argv);
  // Installed, the desktop entry and the theme's icon belong to the window.
  QGuiApplication::setDesktopFileName(QStringLiteral("varniskii"));
  QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("varniskii")));
  varniskii::TForm1 Form1;
  Form1.show();
  return application.exec();
}
