// The main window, Form1 of class TForm1: a scan tab with the two commands
// (scan a folder against graysoft.txt; write newgraysoft.txt from a folder)
// and their result list, and an About tab with links. Controls keep their
// designer names, as members and as object names. The handlers delegate:
// the work of each command lives beside this file (scan_command,
// sign_command); here is only their shared start.
//
// Everything runs on the UI thread. A running command pumps events through
// the host, so a click on its button (which then reads "停止") runs the
// handler again nested inside it; that nested run sets the stop flag and
// restores the caption, and the outer run winds down.
#pragma once

#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "core/program_dir.h"
#include "core/signature_line.h"
#include "ui/shell_services.h"
#include "ui/ui_host.h"

class QFrame;
class QLabel;
class QPushButton;
class QStatusBar;
class QTabWidget;
class QTreeWidget;

namespace varniskii {

class TForm1 : public QWidget {
  Q_OBJECT

 public:
  // shell: the desktop services to use, not owned; null for the real one.
  // files: where graysoft.txt and newgraysoft.txt live.
  explicit TForm1(ShellServices* shell = nullptr,
                  SignatureFolder files = signature_folder(),
                  QWidget* parent = nullptr);
  // The files beside the program, in program_dir.
  TForm1(ShellServices* shell, std::string program_dir,
         QWidget* parent = nullptr)
      : TForm1(shell, SignatureFolder{std::move(program_dir), true}, parent) {}
  ~TForm1() override;

  // The key of one file; "0" when it is not a PE file.
  std::string newcrc(const std::string& path);
  // Walks directory into lines, with this window as host.
  void scan_directorycrc(const std::string& directory,
                         const std::string& pattern,
                         std::vector<SignatureLine>& lines);

  UiHost& host() { return host_; }
  const SignatureFolder& files() const { return files_; }
  ShellServices& shell() { return *shell_; }
  // A close was asked for while a command ran; the window closes once the
  // last command has returned.
  bool closing() const { return close_requested_; }

  void Button1Click();
  void Button2Click();
  void Button3Click();
  void Button4Click();
  void Image1Click();
  void Image2Click();

  QStatusBar* StatusBar1 = nullptr;
  QTabWidget* PageControl1 = nullptr;
  QWidget* TabSheet1 = nullptr;
  QFrame* Panel1 = nullptr;
  QPushButton* Button2 = nullptr;
  QPushButton* Button4 = nullptr;
  QPushButton* Button1 = nullptr;
  QTreeWidget* ListView1 = nullptr;
  QWidget* TabSheet2 = nullptr;
  QPushButton* Button3 = nullptr;
  QLabel* Image1 = nullptr;
  QLabel* Image2 = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  class CommandRun;
  using Command = void (*)(TForm1& form, const std::string& folder);

  // The shared start of both commands. A click while the command runs
  // (its button reads "停止") sets the stop flag and restores the idle
  // caption instead. Otherwise asks for a folder with prompt; once an
  // existing directory is chosen, sets the caption to "停止", clears the
  // stop flag and runs command on it.
  void run_command(QPushButton* button, const char* idle_caption,
                   const char* prompt, Command command);
  void build_scan_tab();
  void build_about_tab();

  std::unique_ptr<ShellServices> own_shell_;
  ShellServices* shell_;
  SignatureFolder files_;
  UiHost host_;
  int jobs_;
  int running_commands_ = 0;  // nested runs count each
  bool close_requested_ = false;
  bool placed_ = false;
};

}  // namespace varniskii
