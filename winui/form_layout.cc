// TForm1's places and fonts: the 96-dpi layout table scaled to the
// window's DPI, the UI font at that DPI, and the pictures decoded for it.
#include "winui/Unit1.h"

#include <commctrl.h>

#include <algorithm>

#include "app/layout.h"
#include "core/win32_support.h"
#include "winui/pictures.h"
#include "winui/screen_metrics.h"

namespace varniskii {

namespace {

// The size of a label's text in its font.
SIZE text_size(HWND label) {
  const std::wstring text = wide_name(caption_of(label));
  HDC dc = GetDC(label);
  // A fresh device context holds the system font, so the label's own font must be selected, or the
  // measured size would not fit the text as drawn.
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

int TForm1::scaled(int pixels) const {
  // MulDiv rounds to the nearest pixel: at 144 dpi, 25 becomes 37.5 and so 38.
  return MulDiv(pixels, static_cast<int>(dpi_), 96);
}

void TForm1::apply_dpi() {
  // The old fonts are kept until the controls have the new ones, so that no control is left with a
  // deleted font.
  HFONT old_font = font_, old_large = large_font_;
  LOGFONTW font = ui_font(dpi_);
  reach_chinese_glyphs(font);
  font_ = CreateFontIndirectW(&font);
  // A negative height asks for the character height without internal leading. The face chosen
  // above stays, so the large font reaches the same glyphs.
  font.lfHeight = -scaled(layout::kLabel2FontHeight);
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
  // A picture that cannot be loaded is null; bitmap_size then gives 0 x 0 and its control shrinks
  // to nothing.
  banner_ = load_picture(kBannerPicture, dpi_);
  sponsor_ = load_picture(kSponsorPicture, dpi_);

  for (int i = 0; i < 2; ++i)
    SendMessageW(ListView1, LVM_SETCOLUMNWIDTH, i,
                 scaled(layout::kColumnWidth));
  // Must come last, because the pictures and labels are sized by the new bitmaps and fonts.
  place_controls();
}

void TForm1::place_controls() {
  // WM_SIZE can arrive while the form is being created, before there are controls to place.
  if (!hwnd_ || !ListView1) return;
  RECT client;
  GetClientRect(hwnd_, &client);
  const int width = client.right, height = client.bottom;
  const int status_height = scaled(layout::kStatusHeight);
  MoveWindow(StatusBar1, 0, height - status_height, width, status_height,
             TRUE);
  MoveWindow(PageControl1, 0, 0, width, height - status_height, TRUE);
  RECT sheet = {0, 0, width, height - status_height};
  // With FALSE the message shrinks the tab control's rectangle to the area inside its tabs and
  // borders. The rectangle starts at 0,0, so the result is already in the coordinates of
  // PageControl1, the sheets' parent.
  SendMessageW(PageControl1, TCM_ADJUSTRECT, FALSE,
               reinterpret_cast<LPARAM>(&sheet));
  const int sheet_width = sheet.right - sheet.left;
  const int sheet_height = sheet.bottom - sheet.top;
  for (HWND tab : {TabSheet1, TabSheet2})
    MoveWindow(tab, sheet.left, sheet.top, sheet_width, sheet_height, TRUE);

  const int panel_height = scaled(layout::kPanelHeight);
  MoveWindow(Panel1, 0, 0, sheet_width, panel_height, TRUE);
  // In a very low window the list gets no height instead of a negative one: a sheet of 60 under a
  // panel of 80 gives 0, not -20.
  MoveWindow(ListView1, 0, panel_height, sheet_width,
             std::max(0, sheet_height - panel_height), TRUE);
  const auto place = [this](HWND control, const layout::Place& p) {
    MoveWindow(control, scaled(p.left), scaled(p.top), scaled(p.width),
               scaled(p.height), TRUE);
  };
  place(Button1, layout::kButton1);
  place(Button2, layout::kButton2);
  place(Button4, layout::kButton4);
  place(Button3, layout::kButton3);
  // Pictures and labels take the size of what they show.
  const auto fit = [this](HWND control, const layout::Spot& at, SIZE size) {
    // Only the corner is scaled. The bitmap and the measured text already have the size for this
    // DPI, and scaling again would enlarge them twice.
    MoveWindow(control, scaled(at.left), scaled(at.top), size.cx, size.cy,
               TRUE);
  };
  fit(Image1, layout::kImage1, bitmap_size(banner_));
  fit(Image2, layout::kImage2, bitmap_size(sponsor_));
  fit(Label1, layout::kLabel1, text_size(Label1));
  fit(Label2, layout::kLabel2, text_size(Label2));
}

void TForm1::show_sheet(int index) {
  // An index other than 0 or 1, such as -1 for no selection, hides both sheets.
  ShowWindow(TabSheet1, index == 0 ? SW_SHOW : SW_HIDE);
  ShowWindow(TabSheet2, index == 1 ? SW_SHOW : SW_HIDE);
}

}  // namespace varniskii
