// TForm1's window procedures: the form's own messages (size, DPI, close,
// destruction) and those its tab sheets and panel pass up from their
// controls (clicks, tab changes, colours, the pictures' drawing and
// cursor).
#include "winui/Unit1.h"

#include <commctrl.h>

#include "winui/pictures.h"

namespace varniskii {

namespace {

TForm1* form_of(HWND hwnd) {
  // The form's pointer is stored only on the top-level window, so a pane or the panel inside it
  // climbs there first. The result is null once WM_NCDESTROY has cleared it.
  HWND root = GetAncestor(hwnd, GA_ROOT);
  return reinterpret_cast<TForm1*>(GetWindowLongPtrW(root, GWLP_USERDATA));
}

}  // namespace

void TForm1::register_classes() {
  // Window classes belong to the whole program, so a second form uses those the first one
  // registered.
  static bool done = false;
  if (done) return;
  done = true;
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW form = {};
  form.cbSize = sizeof(form);
  form.lpfnWndProc = form_proc;
  form.hInstance = instance;
  form.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  // A class brush given as a system colour is its index plus one, which keeps 0 free to mean no
  // brush.
  form.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  form.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
  // Each further class starts as a copy of an earlier one, so only what differs is set: first the
  // icon, name and procedure, then for the panel just the name and procedure.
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

// The tab sheets' procedure: their controls' notifications go to the form.
LRESULT CALLBACK TForm1::pane_proc(HWND hwnd, UINT message, WPARAM wparam,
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

// Panel1: a pane drawn with a raised edge.
LRESULT CALLBACK TForm1::panel_proc(HWND hwnd, UINT message, WPARAM wparam,
                                    LPARAM lparam) {
  if (message == WM_PAINT) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(hwnd, &paint);
    RECT rect;
    GetClientRect(hwnd, &rect);
    // BeginPaint has the background erased with the class brush, so only the edge is left to draw.
    DrawEdge(dc, &rect, BDR_RAISEDINNER, BF_RECT);
    EndPaint(hwnd, &paint);
    return 0;
  }
  // Everything else is treated as in a pane; without this the clicks of the panel's buttons would
  // not reach the form.
  return pane_proc(hwnd, message, wparam, lparam);
}

LRESULT CALLBACK TForm1::form_proc(HWND hwnd, UINT message, WPARAM wparam,
                                   LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    auto* form = static_cast<TForm1*>(create->lpCreateParams);
    // Set here because further messages arrive before CreateWindowExW returns, and handle() works
    // with hwnd_.
    form->hwnd_ = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
  }
  auto* form =
      reinterpret_cast<TForm1*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  // Windows sends some messages, such as WM_GETMINMAXINFO, before WM_NCCREATE, when no form is
  // stored yet.
  if (!form) return DefWindowProcW(hwnd, message, wparam, lparam);
  return form->handle(message, wparam, lparam);
}

LRESULT TForm1::handle(UINT message, WPARAM wparam, LPARAM lparam) {
  LRESULT result = 0;
  // The page control and the status bar are direct children of the form, so their notifications
  // come here without passing through a pane.
  if (handle_child_message(message, wparam, lparam, result)) return result;
  switch (message) {
    case WM_SIZE:
      place_controls();
      return 0;
    case WM_DPICHANGED: {
      // Set before the window is resized: the WM_SIZE that follows runs place_controls, which
      // already scales by the new value.
      dpi_ = HIWORD(wparam);
      const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(hwnd_, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left,
                   suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      // Makes fonts and pictures for the new DPI and places everything again, as their sizes have
      // changed too.
      apply_dpi();
      return 0;
    }
    case WM_CLOSE:
      // Not passed to DefWindowProcW, which would destroy the window without asking the
      // controller.
      close_requested();
      return 0;
    case WM_DESTROY:
      if (quit_on_destroy_) PostQuitMessage(0);
      return 0;
    case WM_NCDESTROY: {
      // This is the window's last message. The handle is kept in a local for the default
      // processing, while the member becomes null so that handle() and the destructor see that the
      // window is gone.
      HWND hwnd = hwnd_;
      hwnd_ = nullptr;
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      return DefWindowProcW(hwnd, message, wparam, lparam);
    }
  }
  return DefWindowProcW(hwnd_, message, wparam, lparam);
}

// True means the message is dealt with and result holds the answer for Windows. On false the
// callers go on to their own or the default handling and do not use result.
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
      // The notification comes after the change, so TCM_GETCURSEL already names the new tab. The
      // page control has no id of its own and is known by its handle.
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
      // Lets the returned brush show behind the letters. It is a system brush, which is shared and
      // must not be deleted.
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, reinterpret_cast<HWND>(lparam) == Label2
                           ? RGB(255, 0, 0)
                           : GetSysColor(COLOR_BTNTEXT));
      result = reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
      return true;
    }
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lparam);
      // Any other item, and a picture that failed to load, gives null and is left to the default
      // handling.
      HBITMAP picture = item->hwndItem == Image1   ? banner_
                        : item->hwndItem == Image2 ? sponsor_
                                                   : nullptr;
      if (!picture) return false;
      HDC source = CreateCompatibleDC(item->hDC);
      HGDIOBJ old = SelectObject(source, picture);
      const SIZE size = bitmap_size(picture);
      BitBlt(item->hDC, 0, 0, size.cx, size.cy, source, 0, 0, SRCCOPY);
      // The picture must leave the memory context, because a bitmap still selected into one cannot
      // be deleted, as apply_dpi and the destructor later do.
      SelectObject(source, old);
      DeleteDC(source);
      result = TRUE;
      return true;
    }
    case WM_SETCURSOR: {
      // wparam is the window under the pointer, so it names the picture itself even though the
      // pane received the message. Answering TRUE keeps the control from setting its class cursor
      // afterwards.
      const auto over = reinterpret_cast<HWND>(wparam);
      if (over != Image1 && over != Image2) return false;
      SetCursor(LoadCursorW(nullptr, IDC_HAND));
      result = TRUE;
      return true;
    }
  }
  return false;
}

}  // namespace varniskii
