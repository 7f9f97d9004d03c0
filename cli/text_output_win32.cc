#include "cli/text_output.h"

#include <io.h>
#include <windows.h>

#include <algorithm>
#include <string>

#include "core/wide_text.h"

namespace varniskii::cli {

namespace {

HANDLE handle_of(std::FILE* to) {
  return reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(to)));
}

// A console write of more than this many characters can fail for want of
// memory on older Windows.
constexpr std::size_t kConsoleChunk = 8192;

}  // namespace

bool is_console(std::FILE* to) {
  const HANDLE handle = handle_of(to);
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode);
}

bool redraws_lines(std::FILE* to) {
  const HANDLE console = handle_of(to);
  DWORD mode = 0;
  if (!::GetConsoleMode(console, &mode)) return false;
  return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
         ::SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

void put_text(std::FILE* to, std::string_view text) {
  if (!is_console(to)) {
    std::fwrite(text.data(), 1, text.size(), to);
    return;
  }
  // Whatever the stream still holds comes first.
  std::fflush(to);
  const std::u16string wide = utf8_to_wide(text);
  const HANDLE console = handle_of(to);
  std::size_t at = 0;
  while (at < wide.size()) {
    std::size_t n = std::min(kConsoleChunk, wide.size() - at);
    // A surrogate pair stays in one piece.
    if (at + n < wide.size() && wide[at + n - 1] >= 0xD800 &&
        wide[at + n - 1] <= 0xDBFF)
      --n;
    DWORD written = 0;
    if (!::WriteConsoleW(console, wide.data() + at, static_cast<DWORD>(n),
                         &written, nullptr) ||
        written == 0)
      break;
    at += written;
  }
  if (at < wide.size()) {
    const std::string rest = wide_to_utf8(std::u16string_view(wide).substr(at));
    std::fwrite(rest.data(), 1, rest.size(), to);
  }
}

}  // namespace varniskii::cli
