// Helpers for the Win32 window tests: the texts of controls, the rows of
// the result list, clicks sent as a user's would arrive, small trees of PE
// files, and a trigger that acts from inside a running command's message
// pumping (where a user's Stop click lands).
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/signature_key.h"
#include "core/win32_support.h"
#include "tests/core/pe_builder.h"
#include "tests/core/test_files.h"
#include "winui/Unit1.h"
#include "winui/display_text.h"

namespace varniskii::test {

// The key as the core computes it; the core's tests check its value.
inline std::string key_of(const std::string& path) {
  std::string key;
  newcrc(path, key);
  return key;
}

// path inside dir as the walk spells it.
inline std::string in(const TempDir& dir, const std::string& relative) {
  std::string path = dir.path() + "\\" + relative;
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

using Row = std::pair<std::string, std::string>;

inline std::string item_text(HWND list, int item, int sub_item) {
  wchar_t buffer[1024] = {};
  LVITEMW lv = {};
  lv.iSubItem = sub_item;
  lv.pszText = buffer;
  lv.cchTextMax = 1024;
  SendMessageW(list, LVM_GETITEMTEXTW, item, reinterpret_cast<LPARAM>(&lv));
  return utf8_name(buffer);
}

inline std::vector<Row> rows(const TForm1& form) {
  std::vector<Row> result;
  const int count =
      static_cast<int>(SendMessageW(form.ListView1, LVM_GETITEMCOUNT, 0, 0));
  for (int i = 0; i < count; ++i)
    result.emplace_back(item_text(form.ListView1, i, 0),
                        item_text(form.ListView1, i, 1));
  return result;
}

inline std::string status(const TForm1& form) {
  wchar_t buffer[2048] = {};
  SendMessageW(form.StatusBar1, SB_GETTEXTW, 0,
               reinterpret_cast<LPARAM>(buffer));
  return utf8_name(buffer);
}

// A left click on a button, as the button itself turns it into BN_CLICKED.
inline void click(HWND button) { SendMessageW(button, BM_CLICK, 0, 0); }

// A left click on a window that reports clicks itself (a picture).
inline void mouse_click(HWND window) {
  SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
  SendMessageW(window, WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
}

// A click on a tab of a tab control, in the middle of its label.
inline void click_tab(HWND tabs, int index) {
  RECT rect = {};
  SendMessageW(tabs, TCM_GETITEMRECT, index, reinterpret_cast<LPARAM>(&rect));
  const LPARAM at =
      MAKELPARAM((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
  SendMessageW(tabs, WM_LBUTTONDOWN, MK_LBUTTON, at);
  SendMessageW(tabs, WM_LBUTTONUP, 0, at);
}

// Runs every message waiting for this thread.
inline void pump() { dispatch_waiting_messages(nullptr); }

// Runs action once, from the first message pump of a running command at
// which ready() holds.
class Trigger {
 public:
  Trigger(TForm1& form, std::function<bool()> ready,
          std::function<void()> action)
      : form_(form), ready_(std::move(ready)), action_(std::move(action)) {
    form_.host().set_pump_interval(std::chrono::nanoseconds(0));
    form_.host().set_after_pump([this] {
      if (fired_ || !ready_()) return;
      fired_ = true;
      action_();
    });
  }
  ~Trigger() { form_.host().set_after_pump(nullptr); }
  Trigger(const Trigger&) = delete;
  Trigger& operator=(const Trigger&) = delete;
  bool fired() const { return fired_; }

 private:
  TForm1& form_;
  std::function<bool()> ready_;
  std::function<void()> action_;
  bool fired_ = false;
};

// Watches a list view's drawing as WM_SETREDRAW switches it, and whether
// each item was inserted while it was on or off.
class DrawingWatch {
 public:
  explicit DrawingWatch(HWND list) : list_(list) {
    SetWindowSubclass(list_, proc, 1, reinterpret_cast<DWORD_PTR>(this));
  }
  ~DrawingWatch() { RemoveWindowSubclass(list_, proc, 1); }
  DrawingWatch(const DrawingWatch&) = delete;
  DrawingWatch& operator=(const DrawingWatch&) = delete;

  bool drawing = true;
  int inserted_drawing = 0;
  int inserted_held = 0;

 private:
  static LRESULT CALLBACK proc(HWND hwnd, UINT message, WPARAM wparam,
                               LPARAM lparam, UINT_PTR, DWORD_PTR self) {
    auto* watch = reinterpret_cast<DrawingWatch*>(self);
    if (message == WM_SETREDRAW) watch->drawing = wparam != FALSE;
    if (message == LVM_INSERTITEMW)
      ++(watch->drawing ? watch->inserted_drawing : watch->inserted_held);
    return DefSubclassProc(hwnd, message, wparam, lparam);
  }
  HWND list_;
};

// Holds once the walk has shown its first examined file: the command is
// then under way with work still ahead of it.
inline std::function<bool()> walk_under_way(const TForm1& form) {
  return [&form] { return !status(form).empty(); };
}

// Six PE files f0.exe .. f5.exe in tree, of different keys.
inline std::vector<std::string> six_files(const TempDir& tree) {
  std::vector<std::string> paths;
  for (int i = 0; i < 6; ++i)
    paths.push_back(
        write_pe(tree / ("f" + std::to_string(i) + ".exe"), 1000 + 10 * i));
  return paths;
}

}  // namespace varniskii::test
