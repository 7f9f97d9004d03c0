/*
 * Builds the main window with its child controls and joins them to the command controller. The
 * constructor creates the form, then the controls, then the host and the controller that use them,
 * and last applies the DPI, which gives the controls their fonts and places. The scan and sign
 * buttons go to the controller, while the other click handlers show the help text or open links
 * through the shell services. In the other direction the controller sets captions, adds rows and
 * asks for the window to close. Text is UTF-8 inside the program and becomes UTF-16 at the Win32
 * calls.
 */
#include "winui/Unit1.h"

#include <commctrl.h>

#include "app/layout.h"
#include "app/links.h"
#include "app/texts.h"
#include "core/win32_support.h"
#include "winui/display_text.h"
#include "winui/screen_metrics.h"
#include "winui/win_shell.h"

namespace varniskii {

namespace {

// Makes a visible child with no size; place_controls gives it its rectangle later. For a child
// window Win32 takes the id in the menu parameter and returns it in the low word of WM_COMMAND.
HWND child(DWORD ex_style, const wchar_t* window_class, const char* caption,
           DWORD style, HWND parent, int id = 0) {
  // The temporary wide string lives until the whole call is over, so its c_str() is valid
  // throughout the creation.
  return CreateWindowExW(ex_style, window_class,
                         caption ? wide_name(caption).c_str() : nullptr,
                         WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, parent,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                         GetModuleHandleW(nullptr), nullptr);
}

}  // namespace

void set_caption(HWND control, const char* utf8) {
  SetWindowTextW(control, wide_name(utf8).c_str());
}

std::string caption_of(HWND control) {
  // One more than the reported length leaves room for the terminator, and the resize cuts it off
  // again by the count really copied: "abc" gets a buffer of 4 and ends with 3 characters.
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(control)) + 1,
                    L'\0');
  text.resize(static_cast<std::size_t>(
      GetWindowTextW(control, text.data(), static_cast<int>(text.size()))));
  return utf8_name(text);
}

TForm1::TForm1(ShellServices* shell, std::string program_dir)
    : shell_(shell) {
  // The classes of the tab, list and status controls must be registered before create_controls can
  // make windows of them.
  INITCOMMONCONTROLSEX controls = {sizeof(controls),
                                   ICC_TAB_CLASSES | ICC_LISTVIEW_CLASSES |
                                       ICC_BAR_CLASSES | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  register_classes();
  // The object travels as the creation parameter: form_proc takes it from WM_NCCREATE and sets
  // hwnd_ before this call returns. The size is still unscaled, since the DPI is asked of the
  // finished window.
  hwnd_ = CreateWindowExW(WS_EX_CONTROLPARENT, kFormClass,
                          wide_name(kFormCaption).c_str(),
                          WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                          CW_USEDEFAULT, CW_USEDEFAULT, layout::kForm.width,
                          layout::kForm.height, nullptr, nullptr,
                          GetModuleHandleW(nullptr), this);
  if (!shell_) {
    // A shell passed in stays the caller's; the form's own one needs the window handle, so it is
    // made only now.
    own_shell_ = std::make_unique<WinShell>(hwnd_);
    shell_ = own_shell_.get();
  }
  create_controls();
  host_ = std::make_unique<WinHost>(hwnd_, StatusBar1);
  // The base class is private, so only the form's own members can hand the object over as a
  // CommandWindow. The host and the shell must already exist here.
  commands_ = std::make_unique<CommandController>(
      static_cast<CommandWindow&>(*this), *host_, *shell_,
      SignatureFolder{std::move(program_dir), true});
  // scaled() reads dpi_, so it must be set before the window is resized and the controls are
  // placed.
  dpi_ = dpi_of(hwnd_);
  SetWindowPos(hwnd_, nullptr, scaled(layout::kForm.left),
               scaled(layout::kForm.top), scaled(layout::kForm.width),
               scaled(layout::kForm.height), SWP_NOZORDER | SWP_NOACTIVATE);
  apply_dpi();
}

TForm1::~TForm1() {
  // The handle is already null when the user closed the window, since WM_NCDESTROY clears it.
  // Otherwise the window goes here, while the host and the controller still exist.
  if (hwnd_) {
    // Keeps WM_DESTROY from posting WM_QUIT when the object, not the user, ends the window.
    quit_on_destroy_ = false;
    DestroyWindow(hwnd_);
  }
  // Deleted only after the window, so that no living control still refers to the fonts or
  // pictures.
  for (HGDIOBJ object : {static_cast<HGDIOBJ>(font_),
                         static_cast<HGDIOBJ>(large_font_),
                         static_cast<HGDIOBJ>(banner_),
                         static_cast<HGDIOBJ>(sponsor_)})
    if (object) DeleteObject(object);
}

void TForm1::create_controls() {
  // The two CCS styles stop the bar from placing and sizing itself, which is left to
  // place_controls.
  StatusBar1 = child(0, STATUSCLASSNAMEW, nullptr,
                     SBARS_SIZEGRIP | CCS_NOPARENTALIGN | CCS_NORESIZE, hwnd_);
  PageControl1 = child(WS_EX_CONTROLPARENT, WC_TABCONTROLW, nullptr,
                       WS_CLIPCHILDREN | WS_CLIPSIBLINGS | WS_TABSTOP, hwnd_);
  TCITEMW item = {};
  item.mask = TCIF_TEXT;
  int tab = 0;
  // The order fixes the tab indexes that show_sheet compares with: 0 for the scan sheet, 1 for the
  // About sheet.
  for (const char* caption : {kScanTabCaption, kAboutTabCaption}) {
    // pszText needs a writable buffer, hence the local copy; the control keeps its own text after
    // the message.
    std::wstring text = wide_name(caption);
    item.pszText = text.data();
    SendMessageW(PageControl1, TCM_INSERTITEMW, tab++,
                 reinterpret_cast<LPARAM>(&item));
  }

  TabSheet1 = child(WS_EX_CONTROLPARENT, kPaneClass, nullptr, WS_CLIPCHILDREN,
                    PageControl1);
  Panel1 = child(WS_EX_CONTROLPARENT, kPanelClass, nullptr, WS_CLIPCHILDREN,
                 TabSheet1);
  // Created in tab order: Button1, Button2, Button4.
  Button1 = child(0, WC_BUTTONW, kScanCaption, BS_PUSHBUTTON | WS_TABSTOP,
                  Panel1, kButton1Id);
  Button2 = child(0, WC_BUTTONW, kHelpCaption, BS_PUSHBUTTON | WS_TABSTOP,
                  Panel1, kButton2Id);
  Button4 = child(0, WC_BUTTONW, kSignCaption, BS_PUSHBUTTON | WS_TABSTOP,
                  Panel1, kButton4Id);
  ListView1 = child(WS_EX_CLIENTEDGE, WC_LISTVIEWW, nullptr,
                    LVS_REPORT | LVS_SHOWSELALWAYS | WS_TABSTOP, TabSheet1);
  LVCOLUMNW column = {};
  column.mask = LVCF_TEXT | LVCF_WIDTH;
  column.cx = layout::kColumnWidth;
  int index = 0;
  for (const char* title : kColumnTitles) {
    std::wstring text = wide_name(title);
    column.pszText = text.data();
    SendMessageW(ListView1, LVM_INSERTCOLUMNW, index++,
                 reinterpret_cast<LPARAM>(&column));
  }

  TabSheet2 = child(WS_EX_CONTROLPARENT, kPaneClass, nullptr, WS_CLIPCHILDREN,
                    PageControl1);
  // child() makes every window visible, but the tab control starts on tab 0, so the second sheet
  // has to be hidden.
  ShowWindow(TabSheet2, SW_HIDE);
  Button3 = child(0, WC_BUTTONW, kSourceCaption, BS_PUSHBUTTON | WS_TABSTOP,
                  TabSheet2, kButton3Id);
  // SS_OWNERDRAW has the picture drawn through WM_DRAWITEM. SS_NOTIFY makes the static control
  // report clicks.
  Image1 = child(0, WC_STATICW, nullptr, SS_OWNERDRAW | SS_NOTIFY, TabSheet2,
                 kImage1Id);
  Image2 = child(0, WC_STATICW, nullptr, SS_OWNERDRAW | SS_NOTIFY, TabSheet2,
                 kImage2Id);
  Label1 = child(0, WC_STATICW, kSponsorCaption, SS_LEFT | SS_NOPREFIX,
                 TabSheet2);
  Label2 = child(0, WC_STATICW, links::kSponsorAccount, SS_LEFT | SS_NOPREFIX,
                 TabSheet2);
}

void TForm1::scan_directorycrc(const std::string& directory,
                               const std::string& pattern,
                               std::vector<SignatureLine>& lines) {
  commands_->walk(directory, pattern, lines);
}

void TForm1::Button1Click() { commands_->click(CommandButton::kScan); }
void TForm1::Button4Click() { commands_->click(CommandButton::kSign); }

void TForm1::Button2Click() {
  std::string text;
  for (const char* line : kHelpLines) {
    // The break goes in front of each line once there is text, so three lines get two breaks and
    // none at the end.
    if (!text.empty()) text += "\r\n";
    text += line;
  }
  // No owner and no title of its own: the system's default title shows.
  MessageBoxW(nullptr, wide_name(text).c_str(), nullptr, MB_OK | MB_SETFOREGROUND);
}

void TForm1::Button3Click() { shell_->open_url(links::kInformationSource); }
void TForm1::Image1Click() { shell_->open_url(links::kHomePage); }
void TForm1::Image2Click() { shell_->open_url(links::kPayPalChina); }

void TForm1::set_caption(CommandButton button, const char* caption) {
  // The qualified name reaches the free function; unqualified, the call would find this member
  // instead.
  varniskii::set_caption(button == CommandButton::kScan ? Button1 : Button4,
                         caption);
}

void TForm1::add_row(const std::string& file, const std::string& name) {
  std::wstring file_text = display_wide(file);
  std::wstring name_text = display_wide(name);
  LVITEMW item = {};
  item.mask = LVIF_TEXT;
  // The count is the index just past the last row, so the row is appended: with 3 rows it becomes
  // item 3.
  item.iItem = static_cast<int>(SendMessageW(ListView1, LVM_GETITEMCOUNT, 0, 0));
  item.pszText = file_text.data();
  const auto index = static_cast<int>(SendMessageW(
      ListView1, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
  // Insertion fills only the first column; the second is set afterwards as sub-item 1 of the new
  // row.
  item.iItem = index;
  item.iSubItem = 1;
  item.pszText = name_text.data();
  SendMessageW(ListView1, LVM_SETITEMTEXTW, index,
               reinterpret_cast<LPARAM>(&item));
}

void TForm1::close_later() {
  // Posted, not sent, so the caller returns before the window can go. The message comes back
  // through close_requested, which asks the controller again.
  if (hwnd_) PostMessageW(hwnd_, WM_CLOSE, 0, 0);
}

void TForm1::close_requested() {
  // The controller decides: on false the window stays open and nothing else happens here.
  if (commands_->close_requested()) DestroyWindow(hwnd_);
}

}  // namespace varniskii
