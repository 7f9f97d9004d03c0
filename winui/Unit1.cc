#include "winui/Unit1.h"

#include <commctrl.h>

#include <algorithm>
#include <optional>
#include <thread>
#include <vector>

#include "core/directory_walk.h"
#include "core/file_io.h"
#include "core/name_pattern.h"
#include "core/signature_key.h"
#include "core/stop_flag.h"
#include "core/text_encoding.h"
#include "core/win32_support.h"
#include "ui/command_flow.h"
#include "ui/links.h"
#include "winui/display_text.h"
#include "winui/pictures.h"
#include "winui/screen_metrics.h"
#include "winui/win_shell.h"

namespace varniskii {

LRESULT CALLBACK pane_proc(HWND, UINT, WPARAM, LPARAM);

namespace {

constexpr wchar_t kFormClass[] = L"VarniskII.TForm1";
// Tab sheets and the panel: plain button-face areas that pass their
// controls' notifications up to the form.
constexpr wchar_t kPaneClass[] = L"VarniskII.Pane";
constexpr wchar_t kPanelClass[] = L"VarniskII.Panel";

constexpr char kCaption[] = "VarniskII 1.0";

// 96-dpi pixels.
constexpr RECT kFormPlace = {206, 179, 206 + 522, 179 + 370};
constexpr int kStatusHeight = 19;
constexpr int kPanelHeight = 57;
constexpr int kColumnWidth = 250;
constexpr int kLargeFontHeight = 16;

struct Place {
  int left, top, width, height;
};
constexpr Place kButton1Place = {392, 16, 75, 25};
constexpr Place kButton2Place = {16, 16, 75, 25};
constexpr Place kButton3Place = {64, 24, 369, 33};
constexpr Place kButton4Place = {112, 16, 105, 25};
constexpr POINT kImage1Place = {24, 104};
constexpr POINT kImage2Place = {16, 208};
constexpr POINT kLabel1Place = {256, 208};
constexpr POINT kLabel2Place = {264, 232};

enum ControlId : int {
  kButton1Id = 1,
  kButton2Id,
  kButton3Id,
  kButton4Id,
  kImage1Id,
  kImage2Id,
};

constexpr const char* kHelpLines[] = {
    "请将要检测的软件解压到一个目录下再扫描",
    "自升级定义说明，将有捆绑的软件放到一个目录里，",
    "用本软件制作灰色特征库选择后生成一个文件newgraysoft.txt",
    "用计事本将该文件中|之前文件名改成灰色软件名称",
};

std::string with_separator(std::string dir) {
  if (dir.empty() || (dir.back() != '\\' && dir.back() != '/')) dir += '\\';
  return dir;
}

TForm1* form_of(HWND hwnd) {
  HWND root = GetAncestor(hwnd, GA_ROOT);
  return reinterpret_cast<TForm1*>(GetWindowLongPtrW(root, GWLP_USERDATA));
}

LRESULT CALLBACK panel_proc(HWND, UINT, WPARAM, LPARAM);

void register_classes() {
  static bool done = false;
  if (done) return;
  done = true;
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW form = {};
  form.cbSize = sizeof(form);
  form.lpfnWndProc = TForm1::form_proc;
  form.hInstance = instance;
  form.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  form.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  form.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
  WNDCLASSEXW pane = form;
  pane.hIcon = nullptr;
  pane.lpszClassName = kPaneClass;
  pane.lpfnWndProc = pane_proc;
  RegisterClassExW(&pane);
  WNDCLASSEXW panel = pane;
  panel.lpszClassName = kPanelClass;
  panel.lpfnWndProc = panel_proc;
  RegisterClassExW(&panel);
  form.lpszClassName = kFormClass;
  RegisterClassExW(&form);
}

HWND child(DWORD ex_style, const wchar_t* window_class, const char* caption,
           DWORD style, HWND parent, int id = 0) {
  return CreateWindowExW(ex_style, window_class,
                         caption ? wide_name(caption).c_str() : nullptr,
                         WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, parent,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                         GetModuleHandleW(nullptr), nullptr);
}

SIZE bitmap_size(HBITMAP bitmap) {
  BITMAP info = {};
  if (!bitmap || !GetObjectW(bitmap, sizeof(info), &info)) return {0, 0};
  return {info.bmWidth, info.bmHeight};
}

// The size of a label's text in its font.
SIZE text_size(HWND label) {
  const std::wstring text = wide_name(caption_of(label));
  HDC dc = GetDC(label);
  auto font = reinterpret_cast<HFONT>(SendMessageW(label, WM_GETFONT, 0, 0));
  HGDIOBJ old = SelectObject(dc, font);
  SIZE size = {0, 0};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()),
                        &size);
  SelectObject(dc, old);
  ReleaseDC(label, dc);
  return size;
}

}  // namespace

// The tab sheets' procedure: their controls' notifications go to the form.
LRESULT CALLBACK pane_proc(HWND hwnd, UINT message, WPARAM wparam,
                           LPARAM lparam) {
  switch (message) {
    case WM_COMMAND:
    case WM_NOTIFY:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
    case WM_DRAWITEM:
    case WM_SETCURSOR:
      if (TForm1* form = form_of(hwnd)) {
        LRESULT result = 0;
        if (form->handle_child_message(message, wparam, lparam, result))
          return result;
      }
      break;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

namespace {

// Panel1: a pane drawn with a raised edge.
LRESULT CALLBACK panel_proc(HWND hwnd, UINT message, WPARAM wparam,
                            LPARAM lparam) {
  if (message == WM_PAINT) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(hwnd, &paint);
    RECT rect;
    GetClientRect(hwnd, &rect);
    DrawEdge(dc, &rect, BDR_RAISEDINNER, BF_RECT);
    EndPaint(hwnd, &paint);
    return 0;
  }
  return pane_proc(hwnd, message, wparam, lparam);
}

}  // namespace

// Counts running commands, nested ones included; when the last one ends
// after a close was asked for, the window closes.
class TForm1::CommandRun {
 public:
  explicit CommandRun(TForm1& form) : form_(form) {
    ++form_.running_commands_;
  }
  ~CommandRun() {
    if (--form_.running_commands_ == 0 && form_.close_requested_ &&
        form_.hwnd_)
      PostMessageW(form_.hwnd_, WM_CLOSE, 0, 0);
  }
  CommandRun(const CommandRun&) = delete;
  CommandRun& operator=(const CommandRun&) = delete;

 private:
  TForm1& form_;
};

void set_caption(HWND control, const char* utf8) {
  SetWindowTextW(control, wide_name(utf8).c_str());
}

std::string caption_of(HWND control) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(control)) + 1,
                    L'\0');
  text.resize(static_cast<std::size_t>(
      GetWindowTextW(control, text.data(), static_cast<int>(text.size()))));
  return utf8_name(text);
}

TForm1::TForm1(ShellServices* shell, std::string program_dir)
    : shell_(shell),
      program_dir_(with_separator(std::move(program_dir))),
      jobs_(static_cast<int>(
          std::max(1u, std::thread::hardware_concurrency()))) {
  INITCOMMONCONTROLSEX controls = {sizeof(controls),
                                   ICC_TAB_CLASSES | ICC_LISTVIEW_CLASSES |
                                       ICC_BAR_CLASSES | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  register_classes();
  hwnd_ = CreateWindowExW(WS_EX_CONTROLPARENT, kFormClass,
                          wide_name(kCaption).c_str(),
                          WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                          CW_USEDEFAULT, CW_USEDEFAULT, 522, 370, nullptr,
                          nullptr, GetModuleHandleW(nullptr), this);
  if (!shell_) {
    own_shell_ = std::make_unique<WinShell>(hwnd_);
    shell_ = own_shell_.get();
  }
  create_controls();
  host_ = std::make_unique<WinHost>(hwnd_, StatusBar1);
  dpi_ = dpi_of(hwnd_);
  SetWindowPos(hwnd_, nullptr, scaled(kFormPlace.left), scaled(kFormPlace.top),
               scaled(kFormPlace.right - kFormPlace.left),
               scaled(kFormPlace.bottom - kFormPlace.top),
               SWP_NOZORDER | SWP_NOACTIVATE);
  apply_dpi();
}

TForm1::~TForm1() {
  if (hwnd_) {
    quit_on_destroy_ = false;
    DestroyWindow(hwnd_);
  }
  for (HGDIOBJ object : {static_cast<HGDIOBJ>(font_),
                         static_cast<HGDIOBJ>(large_font_),
                         static_cast<HGDIOBJ>(banner_),
                         static_cast<HGDIOBJ>(sponsor_)})
    if (object) DeleteObject(object);
}

int TForm1::scaled(int pixels) const {
  return MulDiv(pixels, static_cast<int>(dpi_), 96);
}

void TForm1::create_controls() {
  StatusBar1 = child(0, STATUSCLASSNAMEW, nullptr,
                     SBARS_SIZEGRIP | CCS_NOPARENTALIGN | CCS_NORESIZE, hwnd_);
  PageControl1 = child(WS_EX_CONTROLPARENT, WC_TABCONTROLW, nullptr,
                       WS_CLIPCHILDREN | WS_CLIPSIBLINGS | WS_TABSTOP, hwnd_);
  TCITEMW item = {};
  item.mask = TCIF_TEXT;
  std::wstring scan_tab = wide_name(kScanCaption), about_tab = wide_name("关于");
  item.pszText = scan_tab.data();
  SendMessageW(PageControl1, TCM_INSERTITEMW, 0,
               reinterpret_cast<LPARAM>(&item));
  item.pszText = about_tab.data();
  SendMessageW(PageControl1, TCM_INSERTITEMW, 1,
               reinterpret_cast<LPARAM>(&item));

  TabSheet1 = child(WS_EX_CONTROLPARENT, kPaneClass, nullptr, WS_CLIPCHILDREN,
                    PageControl1);
  Panel1 = child(WS_EX_CONTROLPARENT, kPanelClass, nullptr, WS_CLIPCHILDREN,
                 TabSheet1);
  // Created in tab order: Button1, Button2, Button4.
  Button1 = child(0, WC_BUTTONW, kScanCaption, BS_PUSHBUTTON | WS_TABSTOP,
                  Panel1, kButton1Id);
  Button2 = child(0, WC_BUTTONW, "说明", BS_PUSHBUTTON | WS_TABSTOP, Panel1,
                  kButton2Id);
  Button4 = child(0, WC_BUTTONW, kSignCaption, BS_PUSHBUTTON | WS_TABSTOP,
                  Panel1, kButton4Id);
  ListView1 = child(WS_EX_CLIENTEDGE, WC_LISTVIEWW, nullptr,
                    LVS_REPORT | LVS_SHOWSELALWAYS | WS_TABSTOP, TabSheet1);
  LVCOLUMNW column = {};
  column.mask = LVCF_TEXT | LVCF_WIDTH;
  column.cx = kColumnWidth;
  std::wstring file_column = wide_name("文件名"), name_column = wide_name("灰色软件名");
  column.pszText = file_column.data();
  SendMessageW(ListView1, LVM_INSERTCOLUMNW, 0,
               reinterpret_cast<LPARAM>(&column));
  column.pszText = name_column.data();
  SendMessageW(ListView1, LVM_INSERTCOLUMNW, 1,
               reinterpret_cast<LPARAM>(&column));

  TabSheet2 = child(WS_EX_CONTROLPARENT, kPaneClass, nullptr, WS_CLIPCHILDREN,
                    PageControl1);
  ShowWindow(TabSheet2, SW_HIDE);
  Button3 = child(0, WC_BUTTONW, "信息源", BS_PUSHBUTTON | WS_TABSTOP,
                  TabSheet2, kButton3Id);
  Image1 = child(0, WC_STATICW, nullptr, SS_OWNERDRAW | SS_NOTIFY, TabSheet2,
                 kImage1Id);
  Image2 = child(0, WC_STATICW, nullptr, SS_OWNERDRAW | SS_NOTIFY, TabSheet2,
                 kImage2Id);
  Label1 = child(0, WC_STATICW, "赞助我们，金额不限，帐户",
                 SS_LEFT | SS_NOPREFIX, TabSheet2);
  Label2 = child(0, WC_STATICW, links::kSponsorAccount, SS_LEFT | SS_NOPREFIX,
                 TabSheet2);
}

void TForm1::apply_dpi() {
  HFONT old_font = font_, old_large = large_font_;
  LOGFONTW font = ui_font(dpi_);
  reach_chinese_glyphs(font);
  font_ = CreateFontIndirectW(&font);
  font.lfHeight = -scaled(kLargeFontHeight);
  large_font_ = CreateFontIndirectW(&font);
  for (HWND control : {StatusBar1, PageControl1, Button1, Button2, Button4,
                       ListView1, Button3, Label1})
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), TRUE);
  SendMessageW(Label2, WM_SETFONT, reinterpret_cast<WPARAM>(large_font_),
               TRUE);
  if (old_font) DeleteObject(old_font);
  if (old_large) DeleteObject(old_large);

  for (HBITMAP* picture : {&banner_, &sponsor_})
    if (*picture) DeleteObject(*picture);
  banner_ = load_picture(kBannerPicture, dpi_);
  sponsor_ = load_picture(kSponsorPicture, dpi_);

  for (int i = 0; i < 2; ++i)
    SendMessageW(ListView1, LVM_SETCOLUMNWIDTH, i, scaled(kColumnWidth));
  layout();
}

void TForm1::layout() {
  if (!hwnd_ || !ListView1) return;
  RECT client;
  GetClientRect(hwnd_, &client);
  const int width = client.right, height = client.bottom;
  const int status_height = scaled(kStatusHeight);
  MoveWindow(StatusBar1, 0, height - status_height, width, status_height,
             TRUE);
  MoveWindow(PageControl1, 0, 0, width, height - status_height, TRUE);
  RECT sheet = {0, 0, width, height - status_height};
  SendMessageW(PageControl1, TCM_ADJUSTRECT, FALSE,
               reinterpret_cast<LPARAM>(&sheet));
  const int sheet_width = sheet.right - sheet.left;
  const int sheet_height = sheet.bottom - sheet.top;
  for (HWND tab : {TabSheet1, TabSheet2})
    MoveWindow(tab, sheet.left, sheet.top, sheet_width, sheet_height, TRUE);

  const int panel_height = scaled(kPanelHeight);
  MoveWindow(Panel1, 0, 0, sheet_width, panel_height, TRUE);
  MoveWindow(ListView1, 0, panel_height, sheet_width,
             std::max(0, sheet_height - panel_height), TRUE);
  const auto place = [this](HWND control, const Place& p) {
    MoveWindow(control, scaled(p.left), scaled(p.top), scaled(p.width),
               scaled(p.height), TRUE);
  };
  place(Button1, kButton1Place);
  place(Button2, kButton2Place);
  place(Button4, kButton4Place);
  place(Button3, kButton3Place);
  // Pictures and labels take the size of what they show.
  const auto fit = [this](HWND control, POINT at, SIZE size) {
    MoveWindow(control, scaled(at.x), scaled(at.y), size.cx, size.cy, TRUE);
  };
  fit(Image1, kImage1Place, bitmap_size(banner_));
  fit(Image2, kImage2Place, bitmap_size(sponsor_));
  fit(Label1, kLabel1Place, text_size(Label1));
  fit(Label2, kLabel2Place, text_size(Label2));
}

void TForm1::show_sheet(int index) {
  ShowWindow(TabSheet1, index == 0 ? SW_SHOW : SW_HIDE);
  ShowWindow(TabSheet2, index == 1 ? SW_SHOW : SW_HIDE);
}

LRESULT CALLBACK TForm1::form_proc(HWND hwnd, UINT message, WPARAM wparam,
                                   LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    auto* form = static_cast<TForm1*>(create->lpCreateParams);
    form->hwnd_ = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
  }
  auto* form =
      reinterpret_cast<TForm1*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!form) return DefWindowProcW(hwnd, message, wparam, lparam);
  return form->handle(message, wparam, lparam);
}

LRESULT TForm1::handle(UINT message, WPARAM wparam, LPARAM lparam) {
  LRESULT result = 0;
  if (handle_child_message(message, wparam, lparam, result)) return result;
  switch (message) {
    case WM_SIZE:
      layout();
      return 0;
    case WM_DPICHANGED: {
      dpi_ = HIWORD(wparam);
      const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(hwnd_, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left,
                   suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      apply_dpi();
      return 0;
    }
    case WM_CLOSE:
      close_requested();
      return 0;
    case WM_DESTROY:
      if (quit_on_destroy_) PostQuitMessage(0);
      return 0;
    case WM_NCDESTROY: {
      HWND hwnd = hwnd_;
      hwnd_ = nullptr;
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      return DefWindowProcW(hwnd, message, wparam, lparam);
    }
  }
  return DefWindowProcW(hwnd_, message, wparam, lparam);
}

bool TForm1::handle_child_message(UINT message, WPARAM wparam, LPARAM lparam,
                                  LRESULT& result) {
  switch (message) {
    case WM_COMMAND: {
      const int id = LOWORD(wparam);
      const int code = HIWORD(wparam);
      if (code == BN_CLICKED) {  // also STN_CLICKED, both 0
        switch (id) {
          case kButton1Id: Button1Click(); break;
          case kButton2Id: Button2Click(); break;
          case kButton3Id: Button3Click(); break;
          case kButton4Id: Button4Click(); break;
          case kImage1Id: Image1Click(); break;
          case kImage2Id: Image2Click(); break;
          default: return false;
        }
        result = 0;
        return true;
      }
      return false;
    }
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lparam);
      if (header->hwndFrom == PageControl1 && header->code == TCN_SELCHANGE) {
        show_sheet(static_cast<int>(
            SendMessageW(PageControl1, TCM_GETCURSEL, 0, 0)));
        result = 0;
        return true;
      }
      return false;
    }
    case WM_CTLCOLORSTATIC: {
      auto dc = reinterpret_cast<HDC>(wparam);
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, reinterpret_cast<HWND>(lparam) == Label2
                           ? RGB(255, 0, 0)
                           : GetSysColor(COLOR_BTNTEXT));
      result = reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
      return true;
    }
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lparam);
      HBITMAP picture = item->hwndItem == Image1   ? banner_
                        : item->hwndItem == Image2 ? sponsor_
                                                   : nullptr;
      if (!picture) return false;
      HDC source = CreateCompatibleDC(item->hDC);
      HGDIOBJ old = SelectObject(source, picture);
      const SIZE size = bitmap_size(picture);
      BitBlt(item->hDC, 0, 0, size.cx, size.cy, source, 0, 0, SRCCOPY);
      SelectObject(source, old);
      DeleteDC(source);
      result = TRUE;
      return true;
    }
    case WM_SETCURSOR: {
      const auto over = reinterpret_cast<HWND>(wparam);
      if (over != Image1 && over != Image2) return false;
      SetCursor(LoadCursorW(nullptr, IDC_HAND));
      result = TRUE;
      return true;
    }
  }
  return false;
}

std::string TForm1::newcrc(const std::string& path) {
  std::string key;
  varniskii::newcrc(path, key);
  return key;
}

void TForm1::scan_directorycrc(const std::string& directory,
                               const std::string& pattern,
                               std::vector<SignatureLine>& lines) {
  WalkOptions options;
  options.jobs = jobs_;
  varniskii::scan_directorycrc(directory, pattern, lines, *host_, options);
}

void TForm1::run_command(HWND button, const char* idle_caption,
                         const char* prompt, Command command) {
  if (caption_of(button) != idle_caption) {
    stop_flag = 1;
    set_caption(button, idle_caption);
    return;
  }
  // One command at a time: a click on the other command's button while one
  // runs would start it nested and clear a Stop already asked for.
  if (close_requested_ || running_commands_ > 0) return;
  const std::optional<std::string> folder = shell_->choose_folder(prompt);
  if (!folder || !is_directory(*folder)) return;
  set_caption(button, kStopCaption);
  stop_flag = 0;
  CommandRun run(*this);
  (this->*command)(*folder);
}

void TForm1::scan(const std::string& folder) {
  const auto walk = [this](const std::string& dir,
                           std::vector<SignatureLine>& lines) {
    scan_directorycrc(dir, kAllFilesPattern, lines);
  };
  const auto row = [this](const SignatureLine& line, const std::string& name,
                          TextEncoding encoding) {
    add_row(line.left, utf8_text(name, encoding));
  };
  // A stopped scan finds the caption restored by the nested click.
  if (scan_folder(*host_, SignatureFolder{program_dir_, true}, folder, walk, row))
    set_caption(Button1, kScanCaption);
}

void TForm1::sign(const std::string& folder) {
  const auto walk = [this](const std::string& dir,
                           std::vector<SignatureLine>& lines) {
    scan_directorycrc(dir, kAllFilesPattern, lines);
  };
  sign_folder(*host_, SignatureFolder{program_dir_, true}, folder, walk);
  set_caption(Button4, kSignCaption);
  // A window on its way out opens no file manager.
  if (!close_requested_) shell_->open_folder(program_dir_);
}

void TForm1::add_row(const std::string& file, const std::string& name) {
  std::wstring file_text = display_wide(file);
  std::wstring name_text = display_wide(name);
  LVITEMW item = {};
  item.mask = LVIF_TEXT;
  item.iItem = static_cast<int>(SendMessageW(ListView1, LVM_GETITEMCOUNT, 0, 0));
  item.pszText = file_text.data();
  const auto index = static_cast<int>(SendMessageW(
      ListView1, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
  item.iItem = index;
  item.iSubItem = 1;
  item.pszText = name_text.data();
  SendMessageW(ListView1, LVM_SETITEMTEXTW, index,
               reinterpret_cast<LPARAM>(&item));
}

void TForm1::Button1Click() {
  run_command(Button1, kScanCaption, kScanPrompt, &TForm1::scan);
}

void TForm1::Button4Click() {
  run_command(Button4, kSignCaption, kSignPrompt, &TForm1::sign);
}

void TForm1::Button2Click() {
  std::string text;
  for (const char* line : kHelpLines) {
    if (!text.empty()) text += "\r\n";
    text += line;
  }
  // No owner and no title of its own: the system's default title shows.
  MessageBoxW(nullptr, wide_name(text).c_str(), nullptr, MB_OK | MB_SETFOREGROUND);
}

void TForm1::Button3Click() { shell_->open_url(links::kInformationSource); }
void TForm1::Image1Click() { shell_->open_url(links::kHomePage); }
void TForm1::Image2Click() { shell_->open_url(links::kPayPalChina); }

void TForm1::close_requested() {
  if (running_commands_ == 0) {
    DestroyWindow(hwnd_);
    return;
  }
  // Wind the commands down first and close once the outermost has
  // returned, so no handler runs on after its controls are gone.
  close_requested_ = true;
  stop_flag = 1;
  set_caption(Button1, kScanCaption);
  set_caption(Button4, kSignCaption);
}

}  // namespace varniskii
