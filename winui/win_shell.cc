#include "winui/win_shell.h"

#include <shellapi.h>
#include <shlobj.h>

#include <vector>

#include "winui/wide_text.h"

namespace varniskii {

std::optional<std::string> WinShell::choose_folder(const char* prompt) {
  const std::wstring title = widen(prompt);
  BROWSEINFOW info = {};
  info.hwndOwner = owner_;
  info.pidlRoot = nullptr;  // the desktop
  info.lpszTitle = title.c_str();
  info.ulFlags = BIF_RETURNONLYFSDIRS;
  PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&info);
  if (!chosen) return std::nullopt;
  std::vector<wchar_t> path(MAX_PATH + 1);
  const bool ok = SHGetPathFromIDListW(chosen, path.data());
  CoTaskMemFree(chosen);
  if (!ok) return std::nullopt;
  return narrow(path.data());
}

void WinShell::open_url(const char* url) {
  ShellExecuteW(owner_, L"open", widen(url).c_str(), nullptr, nullptr,
                SW_SHOWNORMAL);
}

void WinShell::open_folder(const std::string& path) {
  ShellExecuteW(owner_, L"explore", widen(path).c_str(), nullptr, nullptr,
                SW_SHOWNORMAL);
}

}  // namespace varniskii
