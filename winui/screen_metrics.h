// The window's DPI and fonts: the process declared DPI-aware, the DPI of
// a window, the system's UI font at that DPI, a face that can draw the
// window's Chinese texts where the UI font alone cannot, and the width of
// a caption in that font.
#pragma once

#include <windows.h>

namespace varniskii {

// The width of a caption (UTF-8) in the window's font at dpi: the UI font
// with reach_chinese_glyphs applied.
int caption_width(const char* utf8, UINT dpi);

// Per-monitor (v2, else v1) where the system has it, else system-wide.
void make_dpi_aware();

// The window's DPI, or the screen's where the system cannot tell it.
UINT dpi_of(HWND hwnd);

// The system's UI font (the message font) for dpi.
LOGFONTW ui_font(UINT dpi);

// Windows links Chinese fonts to its UI font, so our texts show in it.
// Where the UI font cannot draw them itself and no such link is made
// (Wine), a face that can is taken instead: a Chinese system's UI face,
// else the first GB2312 face installed that also draws Latin text.
void reach_chinese_glyphs(LOGFONTW& font);

}  // namespace varniskii
