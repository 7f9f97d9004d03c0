// The main window, Form1 of class TForm1, built on the Win32 common
// controls: a scan tab with the two commands (scan a folder against
// graysoft.txt; write newgraysoft.txt from a folder) and their result
// list, and an About tab with links. Controls keep their designer names
// as members. The commands' work with the core is shared with the Qt
// window (ui/command_flow); here are the captions, the rows and the shell.
//
// Everything runs on the UI thread. A running command pumps messages
// through the host, so a click on its button (which then reads "停止")
// runs the handler again nested inside it; that nested run sets the stop
// flag and restores the caption, and the outer run winds down.
//
// Geometry is laid out in 96-dpi pixels and scaled by the window's DPI;
// texts use the system's UI font, which on Windows reaches Chinese glyphs.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "core/program_dir.h"
#include "core/signature_line.h"
#include "app/shell_services.h"
#include "winui/win_host.h"

namespace varniskii {

class TForm1 {
 public:
  // shell: the desktop services to use, not owned; null for the real one.
  // program_dir: where graysoft.txt and newgraysoft.txt live.
  // COM must be initialised on this thread (the pictures, the chooser).
  explicit TForm1(ShellServices* shell = nullptr,
                  std::string program_dir = program_directory());
  ~TForm1();
  TForm1(const TForm1&) = delete;
  TForm1& operator=(const TForm1&) = delete;

  // The top-level window; null once it is destroyed.
  HWND handle() const { return hwnd_; }
  // Destroying the window ends the thread's message loop (WM_QUIT).
  void set_quit_on_destroy(bool quit) { quit_on_destroy_ = quit; }

  // The key of one file; "0" when it is not a PE file.
  std::string newcrc(const std::string& path);
  // Walks directory into lines, with this window as host.
  void scan_directorycrc(const std::string& directory,
                         const std::string& pattern,
                         std::vector<SignatureLine>& lines);

  WinHost& host() { return *host_; }
  const std::string& program_dir() const { return program_dir_; }
  ShellServices& shell() { return *shell_; }
  // A close was asked for while a command ran; the window closes once the
  // last command has returned.
  bool closing() const { return close_requested_; }
  UINT dpi() const { return dpi_; }

  void Button1Click();
  void Button2Click();
  void Button3Click();
  void Button4Click();
  void Image1Click();
  void Image2Click();

  // The form's window procedure.
  static LRESULT CALLBACK form_proc(HWND, UINT, WPARAM, LPARAM);

  HWND StatusBar1 = nullptr;
  HWND PageControl1 = nullptr;
  HWND TabSheet1 = nullptr;
  HWND Panel1 = nullptr;
  HWND Button1 = nullptr;
  HWND Button2 = nullptr;
  HWND Button4 = nullptr;
  HWND ListView1 = nullptr;
  HWND TabSheet2 = nullptr;
  HWND Button3 = nullptr;
  HWND Image1 = nullptr;
  HWND Image2 = nullptr;
  HWND Label1 = nullptr;
  HWND Label2 = nullptr;

 private:
  class CommandRun;
  using Command = void (TForm1::*)(const std::string& folder);

  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
  // Messages the tab sheets and the panel pass up from their controls.
  bool handle_child_message(UINT message, WPARAM wparam, LPARAM lparam,
                            LRESULT& result);

  void create_controls();
  // Fonts, pictures and places for the current DPI.
  void apply_dpi();
  void layout();
  void show_sheet(int index);
  int scaled(int pixels) const;

  // The shared start of both commands. A click while the command runs
  // (its button reads "停止") sets the stop flag and restores the idle
  // caption instead. Otherwise asks for a folder with prompt; once an
  // existing directory is chosen, sets the caption to "停止", clears the
  // stop flag and runs command on it.
  void run_command(HWND button, const char* idle_caption, const char* prompt,
                   Command command);
  void scan(const std::string& folder);
  void sign(const std::string& folder);
  void add_row(const std::string& file, const std::string& name);
  void close_requested();

  HWND hwnd_ = nullptr;
  std::unique_ptr<ShellServices> own_shell_;
  ShellServices* shell_;
  std::string program_dir_;
  std::unique_ptr<WinHost> host_;
  int jobs_;
  UINT dpi_ = 96;
  HFONT font_ = nullptr;
  HFONT large_font_ = nullptr;
  HBITMAP banner_ = nullptr;
  HBITMAP sponsor_ = nullptr;
  int running_commands_ = 0;  // nested runs count each
  bool close_requested_ = false;
  bool quit_on_destroy_ = false;
  friend LRESULT CALLBACK pane_proc(HWND, UINT, WPARAM, LPARAM);
};

// Sets the caption of a control from UTF-8 text; reads it back as UTF-8.
void set_caption(HWND control, const char* utf8);
std::string caption_of(HWND control);

}  // namespace varniskii
