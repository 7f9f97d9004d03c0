// Where the window's controls sit, in pixels at 96 dpi: both windows place
// their controls from this table (the Win32 one scales it to its DPI).
// A place is left, top, width, height within the control's parent; a
// spot is where a picture or label starts, sized to what it shows.
#pragma once

namespace varniskii::layout {

struct Place {
  int left, top, width, height;
};
struct Spot {
  int left, top;
};

// The form's outer frame, window borders included.
inline constexpr Place kForm = {206, 179, 522, 370};
inline constexpr int kFormFontHeight = 11;

inline constexpr int kStatusHeight = 19;
inline constexpr int kPanelHeight = 57;
inline constexpr int kColumnWidth = 250;

// On Panel1.
inline constexpr Place kButton2 = {16, 16, 75, 25};
inline constexpr Place kButton4 = {112, 16, 105, 25};
inline constexpr Place kButton1 = {392, 16, 75, 25};

// On TabSheet2.
inline constexpr Place kButton3 = {64, 24, 369, 33};
inline constexpr Spot kImage1 = {24, 104};
inline constexpr Spot kImage2 = {16, 208};
inline constexpr Spot kLabel1 = {256, 208};
inline constexpr Spot kLabel2 = {264, 232};
inline constexpr int kLabel2FontHeight = 16;

}  // namespace varniskii::layout
