#include "cli/progress_host.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <cstring>

#include "cli/visible_text.h"

namespace varniskii::cli {

namespace {
constexpr auto kProgressInterval = std::chrono::milliseconds(200);
constexpr std::size_t kShownPathBytes = 60;

// A terminal that redraws a line with "\r\033[K": any on POSIX; on Windows
// a console that takes such sequences (Windows 10 on), switched to them.
bool progress_terminal(std::FILE* stream) {
#ifdef _WIN32
  const auto console = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream)));
  DWORD mode = 0;
  if (!::GetConsoleMode(console, &mode)) return false;
  return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
         ::SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
#else
  return ::isatty(::fileno(stream));
#endif
}
}  // namespace

ProgressHost::ProgressHost(std::FILE* err, bool quiet)
    : err_(err), progress_(!quiet && progress_terminal(err)) {}

ProgressHost::~ProgressHost() { clear(); }

void ProgressHost::examining(const std::string& path) {
  ++count_;
  if (progress_) set_status(path);
}

void ProgressHost::reading_member(const std::string& path) {
  if (progress_) set_status(path);
}

void ProgressHost::set_status(const std::string& text) {
  if (!progress_) return;
  const auto now = std::chrono::steady_clock::now();
  if (now < next_) return;
  next_ = now + kProgressInterval;
  // Show the tail of the path: the file name matters most.
  std::string shown = text;
  if (shown.size() > kShownPathBytes)
    shown = "..." + shown.substr(shown.size() - kShownPathBytes);
  std::fprintf(err_, "\r\033[K%llu examined  %s",
               static_cast<unsigned long long>(count_),
               visible_text(shown).c_str());
  std::fflush(err_);
  shown_ = true;
}

void ProgressHost::unreadable_directory(const std::string& path, int err) {
  clear();
  std::fprintf(err_, "varniskii-cli: cannot read directory %s: %s\n",
               visible_text(path).c_str(), std::strerror(err));
}

void ProgressHost::unreadable_file(const std::string& path, int err) {
  clear();
  std::fprintf(err_, "varniskii-cli: cannot read file %s: %s\n",
               visible_text(path).c_str(), std::strerror(err));
}

void ProgressHost::unreadable_member(const std::string& path,
                                     const std::string& reason) {
  clear();
  // The path says where: an archive, or a member (archive!/member). Both
  // it and libarchive's reason may hold a member's control bytes.
  std::fprintf(err_, "varniskii-cli: cannot read %s: %s\n",
               visible_text(path).c_str(), visible_text(reason).c_str());
}

void ProgressHost::clear() {
  if (!shown_) return;
  std::fputs("\r\033[K", err_);
  std::fflush(err_);
  shown_ = false;
}

}  // namespace varniskii::cli
