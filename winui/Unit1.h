// The main window, Form1 of class TForm1, built on the Win32 common
// controls: a scan tab with the two commands (scan a folder against
// graysoft.txt; write newgraysoft.txt from a folder) and their result
// list, and an About tab with links. Controls keep their designer names
// as members. Here are the controls and the binding of their messages;
// the commands' state and work are the CommandController's (app/), which
// shows its captions and rows here.
//
// The class spans three files: Unit1.cc (making the window, the handlers,
// what the controller shows), form_layout.cc (places and fonts at the
// window's DPI) and form_messages.cc (the window procedures).
//
// Geometry is laid out in 96-dpi pixels (app/layout.h) and scaled by the
// window's DPI; texts use the system's UI font, which on Windows reaches
// Chinese glyphs.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "app/command_controller.h"
#include "app/shell_services.h"
#include "core/program_dir.h"
#include "core/signature_line.h"
#include "winui/win_host.h"

namespace varniskii {

class TForm1 : private CommandWindow {
 public:
  // shell: the desktop services to use, not owned; null for the real one.
  // program_dir: where graysoft.txt and newgraysoft.txt live.
  // COM must be initialised on this thread (the pictures, the chooser).
  explicit TForm1(ShellServices* shell = nullptr,
                  std::string program_dir = program_directory());
  ~TForm1() override;
  TForm1(const TForm1&) = delete;
  TForm1& operator=(const TForm1&) = delete;

  // The top-level window; null once it is destroyed.
  HWND handle() const { return hwnd_; }
  // Destroying the window ends the thread's message loop (WM_QUIT).
  void set_quit_on_destroy(bool quit) { quit_on_destroy_ = quit; }

  // Walks directory into lines, with this window as host.
  void scan_directorycrc(const std::string& directory,
                         const std::string& pattern,
                         std::vector<SignatureLine>& lines);

  WinHost& host() { return *host_; }
  UINT dpi() const { return dpi_; }

  void Button1Click();
  void Button2Click();
  void Button3Click();
  void Button4Click();
  void Image1Click();
  void Image2Click();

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
  // The notifications of the controls that report clicks.
  enum ControlId : int {
    kButton1Id = 1,
    kButton2Id,
    kButton3Id,
    kButton4Id,
    kImage1Id,
    kImage2Id,
  };
  static constexpr wchar_t kFormClass[] = L"VarniskII.TForm1";
  // Tab sheets and the panel: plain button-face areas that pass their
  // controls' notifications up to the form.
  static constexpr wchar_t kPaneClass[] = L"VarniskII.Pane";
  static constexpr wchar_t kPanelClass[] = L"VarniskII.Panel";

  // What the controller shows.
  void set_caption(CommandButton button, const char* caption) override;
  void add_row(const std::string& file, const std::string& name) override;
  void close_later() override;

  void create_controls();

  // form_layout.cc: fonts, pictures and places for the current DPI.
  void apply_dpi();
  void place_controls();
  void show_sheet(int index);
  int scaled(int pixels) const;

  // form_messages.cc.
  static void register_classes();
  static LRESULT CALLBACK form_proc(HWND, UINT, WPARAM, LPARAM);
  static LRESULT CALLBACK pane_proc(HWND, UINT, WPARAM, LPARAM);
  static LRESULT CALLBACK panel_proc(HWND, UINT, WPARAM, LPARAM);
  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
  // Messages the tab sheets and the panel pass up from their controls.
  bool handle_child_message(UINT message, WPARAM wparam, LPARAM lparam,
                            LRESULT& result);
  void close_requested();

  HWND hwnd_ = nullptr;
  std::unique_ptr<ShellServices> own_shell_;
  ShellServices* shell_;
  std::unique_ptr<WinHost> host_;
  std::unique_ptr<CommandController> commands_;
  UINT dpi_ = 96;
  HFONT font_ = nullptr;
  HFONT large_font_ = nullptr;
  HBITMAP banner_ = nullptr;
  HBITMAP sponsor_ = nullptr;
  bool quit_on_destroy_ = false;
};

// Sets the caption of a control from UTF-8 text; reads it back as UTF-8.
void set_caption(HWND control, const char* utf8);
std::string caption_of(HWND control);

}  // namespace varniskii
