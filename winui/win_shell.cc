/*
 * Passes UTF-8 text to the shell's dialog and launches as wide strings, and returns a chosen
 * folder's path as UTF-8.
 */
#include "winui/win_shell.h"

#include <shellapi.h>
#include <shlobj.h>

#include <vector>

#include "core/win32_support.h"
#include "winui/display_text.h"

namespace varniskii {

std::optional<std::string> WinShell::choose_folder(const char* prompt) {
  const std::wstring title = wide_name(prompt);
  BROWSEINFOW info = {};
  info.hwndOwner = owner_;
  info.pidlRoot = nullptr;  // the desktop
  info.lpszTitle = title.c_str();
  info.ulFlags = BIF_RETURNONLYFSDIRS;
  PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&info);
  // Cancelling the dialog gives null, so there is no ID list to free.
  if (!chosen) return std::nullopt;
  std::vector<wchar_t> path(MAX_PATH + 1);
  const bool ok = SHGetPathFromIDListW(chosen, path.data());
  // The caller owns the returned ID list, so it is freed before the conversion result is tested.
  CoTaskMemFree(chosen);
  if (!ok) return std::nullopt;
  return utf8_name(path.data());
}

void WinShell::open_url(const char* url) {
  ShellExecuteW(owner_, L"open", wide_name(url).c_str(), nullptr, nullptr,
                SW_SHOWNORMAL);
}

void WinShell::open_folder(const std::string& path) {
  // The temporary wide string lives until the call returns.
  ShellExecuteW(owner_, L"explore", wide_name(path).c_str(), nullptr, nullptr,
                SW_SHOWNORMAL);
}

}  // namespace varniskii
