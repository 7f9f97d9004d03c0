// The main window, Form1 of class TForm1: a scan tab with the two commands
// (scan a folder against graysoft.txt; write newgraysoft.txt from a folder)
// and their result list, and an About tab with links. Controls keep their
// designer names, as members and as object names. Here are the widgets
// and the binding of their events; the commands' state and work are the
// CommandController's (app/), which shows its captions and rows here.
#pragma once

#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "app/command_controller.h"
#include "app/shell_services.h"
#include "core/program_dir.h"
#include "core/signature_line.h"
#include "ui/ui_host.h"

class QFrame;
class QLabel;
class QPushButton;
class QStatusBar;
class QTabWidget;
class QTreeWidget;

namespace varniskii {

class TForm1 : public QWidget, private CommandWindow {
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

  // Walks directory into lines, with this window as host.
  void scan_directorycrc(const std::string& directory,
                         const std::string& pattern,
                         std::vector<SignatureLine>& lines);

  UiHost& host() { return host_; }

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
  void set_caption(CommandButton button, const char* caption) override;
  void add_row(const std::string& file, const std::string& name) override;
  void close_later() override;

  void build_scan_tab();
  void build_about_tab();

  std::unique_ptr<ShellServices> own_shell_;
  ShellServices* shell_;
  UiHost host_;
  std::unique_ptr<CommandController> commands_;
  bool placed_ = false;
};

}  // namespace varniskii
