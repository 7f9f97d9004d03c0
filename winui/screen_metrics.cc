/*
 * Finds a window's DPI, the user interface font for it and the width of a caption in that font,
 * and makes the process DPI-aware. Newer user32 functions are looked up at run time and have older
 * fallbacks, so the program also starts on a Windows without them. The font begins as the system's
 * message font, and its face is replaced only when it lacks a glyph of the sample text.
 */
#include "winui/screen_metrics.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/win32_support.h"
#include "winui/display_text.h"

namespace varniskii {

namespace {

// Null when this Windows does not export the function, so callers must test it. F must match the
// function's real signature, because nothing checks the cast.
template <typename F>
F user32_function(const char* name) {
  return reinterpret_cast<F>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"user32.dll"), name)));
}

}  // namespace

UINT dpi_of(HWND hwnd) {
  using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
  static const auto get_dpi =
      user32_function<GetDpiForWindowFn>("GetDpiForWindow");
  if (get_dpi) {
    // Zero means the window's DPI could not be told; the screen's value is used then.
    if (const UINT dpi = get_dpi(hwnd)) return dpi;
  }
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
  ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

LOGFONTW ui_font(UINT dpi) {
  using ForDpiFn = BOOL(WINAPI*)(UINT, UINT, PVOID, UINT, UINT);
  static const auto for_dpi =
      user32_function<ForDpiFn>("SystemParametersInfoForDpi");
  NONCLIENTMETRICSW metrics = {};
  metrics.cbSize = sizeof(metrics);
  if (for_dpi &&
      for_dpi(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0, dpi))
    return metrics.lfMessageFont;
  SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0);
  HDC screen = GetDC(nullptr);
  const int system_dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  // Without the per-DPI call the metrics are for the system's DPI, so the height is converted: -12
  // at 96 becomes -18 at 144.
  metrics.lfMessageFont.lfHeight = MulDiv(
      metrics.lfMessageFont.lfHeight, static_cast<int>(dpi), system_dpi);
  return metrics.lfMessageFont;
}

namespace {

// True when face draws every character of text itself.
bool has_glyphs(const wchar_t* face, const std::wstring& text) {
  LOGFONTW font = {};
  font.lfHeight = -12;
  font.lfCharSet = DEFAULT_CHARSET;
  lstrcpynW(font.lfFaceName, face, LF_FACESIZE);
  HFONT handle = CreateFontIndirectW(&font);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, handle);
  std::vector<WORD> glyphs(text.size());
  // Characters the font lacks are marked 0xFFFF, so a single mark is enough to reject the face.
  const bool all =
      GetGlyphIndicesW(dc, text.c_str(), static_cast<int>(text.size()),
                       glyphs.data(), GGI_MARK_NONEXISTING_GLYPHS) !=
          GDI_ERROR &&
      std::find(glyphs.begin(), glyphs.end(), 0xFFFF) == glyphs.end();
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(handle);
  return all;
}

// The texts a face must draw: our Chinese texts and Latin ones (paths,
// the account, file names).
const std::wstring& glyph_sample() {
  static const std::wstring sample =
      wide_name("扫描创建灰色特征文件说明关于信息源 VarniskII sponsor@a.example");
  return sample;
}

int CALLBACK first_complete_face(const LOGFONTW* font, const TEXTMETRICW*,
                                 DWORD, LPARAM found) {
  // Returning 1 goes on to the next face and 0 ends the search. The name is written to the
  // caller's buffer, which stays empty when no face passes.
  if (font->lfFaceName[0] == L'@') return 1;  // vertical variants
  if (!has_glyphs(font->lfFaceName, glyph_sample())) return 1;
  lstrcpynW(reinterpret_cast<wchar_t*>(found), font->lfFaceName, LF_FACESIZE);
  return 0;
}

}  // namespace

void reach_chinese_glyphs(LOGFONTW& font) {
  // The UI font names a Western character set on Western systems; held to
  // it, the font mapper would draw Chinese as boxes even from a face that
  // has the glyphs. Any set lets it take them.
  font.lfCharSet = DEFAULT_CHARSET;
  const std::wstring& sample = glyph_sample();
  // The system's own face is kept if it will do. Next come three named faces, and only then a
  // search through the installed ones; if that finds nothing, the face stays as it was.
  if (has_glyphs(font.lfFaceName, sample)) return;
  for (const wchar_t* face : {L"Microsoft YaHei UI", L"Microsoft YaHei",
                              L"SimSun"}) {
    if (has_glyphs(face, sample)) {
      lstrcpynW(font.lfFaceName, face, LF_FACESIZE);
      return;
    }
  }
  // An empty face name with a character set enumerates the faces that support that set.
  LOGFONTW wanted = {};
  wanted.lfCharSet = GB2312_CHARSET;
  wchar_t found[LF_FACESIZE] = {};
  HDC dc = CreateCompatibleDC(nullptr);
  EnumFontFamiliesExW(dc, &wanted, first_complete_face,
                      reinterpret_cast<LPARAM>(found), 0);
  DeleteDC(dc);
  if (found[0])
    lstrcpynW(font.lfFaceName, found, LF_FACESIZE);
}

int caption_width(const char* utf8, UINT dpi) {
  // Builds the font in the same steps as apply_dpi, so the width is that of the caption in a
  // control using the UI font.
  LOGFONTW font = ui_font(dpi);
  reach_chinese_glyphs(font);
  HFONT handle = CreateFontIndirectW(&font);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, handle);
  const std::wstring text = wide_name(utf8);
  SIZE size = {0, 0};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  // The font has to leave the context before it can be deleted.
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(handle);
  return size.cx;
}

void make_dpi_aware() {
  using ContextFn = BOOL(WINAPI*)(HANDLE);
  // Must run before the process creates its first window. Each attempt is made only if the one
  // before it failed.
  if (const auto set_context =
          user32_function<ContextFn>("SetProcessDpiAwarenessContext")) {
    // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2, then the first version.
    if (set_context(reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-4))) ||
        set_context(reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-3))))
      return;
  }
  // The last resort knows only the system's DPI; on a monitor with another one, Windows stretches
  // the window itself.
  SetProcessDPIAware();
}

}  // namespace varniskii
