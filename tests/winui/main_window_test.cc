// The Win32 window as it opens, its help box, the About tab and its links,
// and closing the window while a command runs.
#include <gtest/gtest.h>

#include "app/layout.h"
#include "app/links.h"
#include "app/texts.h"
#include "tests/app/fake_shell.h"
#include "tests/winui/window_fixture.h"

namespace varniskii::test {
namespace {

// Gives a control's rectangle in its parent's client coordinates, the terms the layout table uses.
// GetWindowRect answers in screen coordinates; MapWindowPoints then shifts the RECT as two points,
// top left and bottom right, so width and height stay the same.
RECT rect_in_parent(HWND control) {
  RECT rect;
  GetWindowRect(control, &rect);
  MapWindowPoints(HWND_DESKTOP, GetParent(control),
                  reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

int width(const RECT& r) { return r.right - r.left; }
int height(const RECT& r) { return r.bottom - r.top; }

// The control copies the caption into the buffer, at most 63 characters and the terminator. The
// buffer starts zeroed, so a message that fails leaves an empty text rather than stray memory.
std::string tab_text(HWND tabs, int index) {
  wchar_t buffer[64] = {};
  TCITEMW item = {};
  item.mask = TCIF_TEXT;
  item.pszText = buffer;
  item.cchTextMax = 64;
  SendMessageW(tabs, TCM_GETITEMW, index, reinterpret_cast<LPARAM>(&item));
  return utf8_name(buffer);
}

std::string column_text(HWND list, int index) {
  wchar_t buffer[64] = {};
  LVCOLUMNW column = {};
  column.mask = LVCF_TEXT;
  column.pszText = buffer;
  column.cchTextMax = 64;
  SendMessageW(list, LVM_GETCOLUMNW, index, reinterpret_cast<LPARAM>(&column));
  return utf8_name(buffer);
}

// The form is given the address of shell, so shell is declared first: it is built before the form
// and destroyed after it. The program folder is only a path here, as these tests run neither the
// scan nor the signature command.
class MainWindowTest : public testing::Test {
 protected:
  FakeShell shell;
  TForm1 form{&shell, "C:\\nonexistent\\"};
  // Scales a 96 dpi layout length to the window's dpi, rounding to the nearest pixel: 15 at 120
  // dpi is 18.75 and gives 19.
  int s(int pixels) const {
    return MulDiv(pixels, static_cast<int>(form.dpi()), 96);
  }
  // IsWindowVisible is true only if every ancestor is visible too, so the tab sheet checks need
  // the main window shown first.
  void SetUp() override {
    ShowWindow(form.handle(), SW_SHOWNORMAL);
    pump();
  }
};

TEST_F(MainWindowTest, OpensOnEmptyScanTab) {
  EXPECT_EQ(caption_of(form.handle()), "VarniskII 1.0");
  RECT outer;
  GetWindowRect(form.handle(), &outer);
  EXPECT_EQ(outer.left, s(layout::kForm.left));
  EXPECT_EQ(outer.top, s(layout::kForm.top));
  EXPECT_EQ(width(outer), s(layout::kForm.width));
  EXPECT_EQ(height(outer), s(layout::kForm.height));

  EXPECT_EQ(SendMessageW(form.PageControl1, TCM_GETITEMCOUNT, 0, 0), 2);
  EXPECT_EQ(tab_text(form.PageControl1, 0), "扫描");
  EXPECT_EQ(tab_text(form.PageControl1, 1), "关于");
  EXPECT_EQ(SendMessageW(form.PageControl1, TCM_GETCURSEL, 0, 0), 0);
  EXPECT_TRUE(IsWindowVisible(form.TabSheet1));
  EXPECT_FALSE(IsWindowVisible(form.TabSheet2));

  EXPECT_TRUE(rows(form).empty());
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(SendMessageW(form.ListView1, LVM_GETCOLUMNWIDTH, i, 0),
              s(layout::kColumnWidth));
  EXPECT_EQ(column_text(form.ListView1, 0), "文件名");
  EXPECT_EQ(column_text(form.ListView1, 1), "灰色软件名");
  // The view types are values of one field, not separate bits, so the style is masked before it is
  // compared: LVS_LIST also contains the LVS_REPORT bit.
  EXPECT_EQ(GetWindowLongW(form.ListView1, GWL_STYLE) & LVS_TYPEMASK,
            LVS_REPORT);

  // The status line along the bottom, the tabs above it; the panel across
  // the top of the scan tab, the list below it.
  RECT client, bar, pages, panel, list, sheet;
  // A client rectangle starts at 0,0, so its right and bottom below serve as the width and height.
  GetClientRect(form.handle(), &client);
  bar = rect_in_parent(form.StatusBar1);
  pages = rect_in_parent(form.PageControl1);
  EXPECT_EQ(status(form), "");
  EXPECT_EQ(height(bar), s(layout::kStatusHeight));
  EXPECT_EQ(bar.bottom, client.bottom);
  EXPECT_EQ(width(bar), client.right);
  EXPECT_EQ(pages.bottom, bar.top);
  GetClientRect(form.TabSheet1, &sheet);
  panel = rect_in_parent(form.Panel1);
  list = rect_in_parent(form.ListView1);
  EXPECT_EQ(panel.top, 0);
  EXPECT_EQ(height(panel), s(layout::kPanelHeight));
  EXPECT_EQ(width(panel), sheet.right);
  EXPECT_EQ(list.top, panel.bottom);
  EXPECT_EQ(list.bottom, sheet.bottom);
}

// Places come from the layout table both windows share.
TEST_F(MainWindowTest, ControlsSitWhereLaidOut) {
  struct Case {
    // A member pointer lets the table name a control without a form at hand; form.*c.control picks
    // it out in the loop.
    HWND TForm1::*control;
    const char* caption;
    // The fields are not edges here: right holds the width and bottom the height, which is why the
    // loop compares them with width() and height().
    RECT place;  // left, top, width, height; width -1: sized to its text
  };
  const auto box = [](const layout::Place& p) {
    return RECT{p.left, p.top, p.width, p.height};
  };
  const auto spot = [](const layout::Spot& s, int width, int height) {
    return RECT{s.left, s.top, width, height};
  };
  const Case cases[] = {
      {&TForm1::Button2, kHelpCaption, box(layout::kButton2)},
      {&TForm1::Button4, kSignCaption, box(layout::kButton4)},
      {&TForm1::Button1, kScanCaption, box(layout::kButton1)},
      {&TForm1::Button3, kSourceCaption, box(layout::kButton3)},
      // The pictures take the size of the built-in artwork.
      {&TForm1::Image1, "", spot(layout::kImage1, 468, 60)},
      {&TForm1::Image2, "", spot(layout::kImage2, 200, 50)},
      {&TForm1::Label1, kSponsorCaption, spot(layout::kLabel1, -1, -1)},
      {&TForm1::Label2, links::kSponsorAccount, spot(layout::kLabel2, -1, -1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    HWND control = form.*c.control;
    const RECT place = rect_in_parent(control);
    EXPECT_EQ(caption_of(control), c.caption);
    EXPECT_EQ(place.left, s(c.place.left));
    EXPECT_EQ(place.top, s(c.place.top));
    if (c.place.right >= 0) {
      EXPECT_EQ(width(place), s(c.place.right));
      EXPECT_EQ(height(place), s(c.place.bottom));
    } else {
      // A label's size depends on the font, so only its position is exact and its width need only
      // be above zero.
      EXPECT_GT(width(place), 0);
    }
  }
  EXPECT_EQ(GetParent(form.Button1), form.Panel1);
  EXPECT_EQ(GetParent(form.Panel1), form.TabSheet1);
  EXPECT_EQ(GetParent(form.Button3), form.TabSheet2);
}

// The account is drawn 16 pixels high and red; the other label is not.
TEST_F(MainWindowTest, SponsorAccountIsLargeAndRed) {
  LOGFONTW large = {}, normal = {};
  GetObjectW(reinterpret_cast<HFONT>(SendMessageW(form.Label2, WM_GETFONT, 0, 0)),
             sizeof(large), &large);
  GetObjectW(reinterpret_cast<HFONT>(SendMessageW(form.Label1, WM_GETFONT, 0, 0)),
             sizeof(normal), &normal);
  // A negative lfHeight asks for a character height rather than a cell height. A layout height of
  // 16 at 144 dpi becomes -24.
  EXPECT_EQ(large.lfHeight, -s(layout::kLabel2FontHeight));
  EXPECT_STREQ(large.lfFaceName, normal.lfFaceName);

  // A static control asks its parent for colours with WM_CTLCOLORSTATIC. The test sends that
  // message itself, with a memory DC, and reads back the text colour the sheet set. Both labels
  // share the DC, so the sheet must set the colour for Label1 as well, or the red left by Label2
  // would still be there.
  HDC dc = CreateCompatibleDC(nullptr);
  SendMessageW(form.TabSheet2, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
               reinterpret_cast<LPARAM>(form.Label2));
  EXPECT_EQ(GetTextColor(dc), RGB(255, 0, 0));
  SendMessageW(form.TabSheet2, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
               reinterpret_cast<LPARAM>(form.Label1));
  EXPECT_EQ(GetTextColor(dc), GetSysColor(COLOR_BTNTEXT));
  DeleteDC(dc);
}

TEST_F(MainWindowTest, TabOrderOnPanelIsScanHelpSign) {
  EXPECT_EQ(GetNextDlgTabItem(form.handle(), form.Button1, FALSE), form.Button2);
  EXPECT_EQ(GetNextDlgTabItem(form.handle(), form.Button2, FALSE), form.Button4);
  // TRUE asks for the previous control, so this checks the order backwards.
  EXPECT_EQ(GetNextDlgTabItem(form.handle(), form.Button2, TRUE), form.Button1);
}

// What the message box showed, read from inside its own message loop.
struct ShownBox {
  bool seen = false;
  std::string text;
  int buttons = 0;
  HWND owner = nullptr;
};
// A timer procedure carries no pointer of the test's own, so the result is reached through this
// global. The callbacks use it unchecked: it must be set before the timer starts and cleared only
// after the timer is killed.
ShownBox* shown_box = nullptr;

BOOL CALLBACK count_button(HWND child, LPARAM count) {
  wchar_t name[32] = {};
  GetClassNameW(child, name, 32);
  if (lstrcmpiW(name, L"Button") == 0) ++*reinterpret_cast<int*>(count);
  return TRUE;
}

// Called for each top-level window of the thread. TRUE goes on to the next window; FALSE ends the
// search once the box is found. #32770 is the window class of dialogs, which message boxes share.
BOOL CALLBACK read_and_close_box(HWND window, LPARAM) {
  wchar_t name[32] = {};
  GetClassNameW(window, name, 32);
  if (lstrcmpW(name, L"#32770") != 0 || !IsWindowVisible(window)) return TRUE;
  shown_box->seen = true;
  shown_box->text = caption_of(GetDlgItem(window, 0xFFFF));
  shown_box->owner = GetWindow(window, GW_OWNER);
  EnumChildWindows(window, count_button,
                   reinterpret_cast<LPARAM>(&shown_box->buttons));
  // Everything is read before the box is told to close. The OK command is posted, not sent, so the
  // box handles it after this callback has returned.
  PostMessageW(window, WM_COMMAND, IDOK, 0);
  return FALSE;
}

TEST_F(MainWindowTest, HelpBoxShowsFourLinesAndOneButton) {
  ShownBox box;
  shown_box = &box;
  // The click below does not return while the box is open, so the box has to be read from a timer
  // that its own message loop dispatches. Each tick looks again until a box has been seen; after
  // that, ticks do nothing.
  const UINT_PTR timer = SetTimer(
      nullptr, 0, 20, [](HWND, UINT, UINT_PTR, DWORD) {
        if (!shown_box->seen)
          EnumThreadWindows(GetCurrentThreadId(), read_and_close_box, 0);
      });
  click(form.Button2);
  KillTimer(nullptr, timer);
  shown_box = nullptr;
  ASSERT_TRUE(box.seen);
  EXPECT_EQ(box.text,
            "请将要检测的软件解压到一个目录下再扫描\r\n"
            "自升级定义说明，将有捆绑的软件放到一个目录里，\r\n"
            "用本软件制作灰色特征库选择后生成一个文件newgraysoft.txt\r\n"
            "用计事本将该文件中|之前文件名改成灰色软件名称");
  EXPECT_EQ(box.buttons, 1);
  EXPECT_EQ(box.owner, nullptr);
}

TEST_F(MainWindowTest, AboutTabShowsAndItsLinksOpenTheirPages) {
  click_tab(form.PageControl1, 1);
  EXPECT_TRUE(IsWindowVisible(form.TabSheet2));
  EXPECT_FALSE(IsWindowVisible(form.TabSheet1));

  click(form.Button3);
  mouse_click(form.Image1);
  mouse_click(form.Image2);
  // The whole list is compared, so each click must open exactly one page, in the order clicked.
  EXPECT_EQ(shell.urls,
            (std::vector<std::string>{links::kInformationSource,
                                      links::kHomePage, links::kPayPalChina}));
  EXPECT_TRUE(shell.folders.empty());

  click_tab(form.PageControl1, 0);
  EXPECT_TRUE(IsWindowVisible(form.TabSheet1));
}

// Closing mid-command winds the command down and then closes: the window
// outlives every handler that still uses it.
TEST(CloseWhileRunning, ClosesOnceTheCommandReturned) {
  // Each pass has its own window and folders, since the pass ends with its window destroyed.
  for (HWND TForm1::*button : {&TForm1::Button1, &TForm1::Button4}) {
    TempDir program;
    TempDir tree;
    std::string database;
    // Every file matches an entry, so a scan that ran on after the close would add rows and fail
    // the check below.
    for (const std::string& path : six_files(tree))
      database += "Gray|" + key_of(path) + "\r\n";
    put_bytes(program / "graysoft.txt", database);
    FakeShell shell;
    shell.answers = {tree.path()};
    TForm1 form(&shell, program.path());
    ShowWindow(form.handle(), SW_SHOWNORMAL);
    bool open_after_close = false;
    Trigger close_window(form, walk_under_way(form), [&] {
      // Sent from inside the command's own message pumping, so the close request has been handled
      // by the next line. The window must still exist then, because the command is still on the
      // stack.
      SendMessageW(form.handle(), WM_CLOSE, 0, 0);
      open_after_close = IsWindow(form.handle());
    });
    click(form.*button);
    EXPECT_TRUE(close_window.fired());
    EXPECT_TRUE(open_after_close);
    ASSERT_NE(form.handle(), nullptr);
    // The list and the handle are checked before pump(), which lets the delayed close go through.
    // After it the handle is null and the controls are gone.
    EXPECT_TRUE(rows(form).empty());
    EXPECT_EQ(shell.prompts.size(), 1u);
    EXPECT_TRUE(shell.folders.empty());
    pump();
    EXPECT_EQ(form.handle(), nullptr);
  }
}

}  // namespace
}  // namespace varniskii::test
