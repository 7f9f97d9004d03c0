/*
 * Counts the files examined and keeps one progress line on the error stream, redrawn in place
 * while a walk runs. Each problem report first wipes that line through clear(), so messages do not
 * run into it. The flag shown_ links the two sides: drawing sets it and wiping resets it.
 */
#include "cli/progress_host.h"

#include <cstring>
#include <string>

#include "cli/text_output.h"
#include "cli/visible_text.h"
#include "core/directory_walk.h"
#include "core/file_io.h"

namespace varniskii::cli {

namespace {
constexpr auto kProgressInterval = std::chrono::milliseconds(200);
constexpr std::size_t kShownPathBytes = 60;
}  // namespace

ProgressHost::ProgressHost(std::FILE* err, bool quiet)
    : err_(err), progress_(!quiet && redraws_lines(err)) {}

ProgressHost::~ProgressHost() { clear(); }

void ProgressHost::examining(const std::string& path) {
  // Counted even when no progress is drawn. Archive members redraw the line through reading_member
  // but leave the count alone.
  ++count_;
  if (progress_) show_progress(path);
}

void ProgressHost::reading_member(const std::string& path) {
  if (progress_) show_progress(path);
}

void ProgressHost::show_progress(const std::string& text) {
  if (!progress_) return;
  const auto now = std::chrono::steady_clock::now();
  // An update that comes too early is dropped, not queued: with a draw at 0 ms, a path at 50 ms is
  // never shown. Testing this first also spares the text conversion below.
  if (now < next_) return;
  next_ = now + kProgressInterval;
  // Show the tail of the path: the file name matters most. Cut once it is
  // text, at a character's start: GBK read from a cut would be garbled.
  std::string shown = visible_text(text);
  if (shown.size() > kShownPathBytes) {
    std::size_t from = shown.size() - kShownPathBytes;
    // Bytes of the form 10xxxxxx continue a UTF-8 character, so the cut moves forward past them.
    // For 100 bytes it starts at 40; if bytes 40 and 41 are continuations, it moves to 42 and 58
    // bytes remain.
    while (from < shown.size() &&
           (static_cast<unsigned char>(shown[from]) & 0xC0) == 0x80)
      ++from;
    shown = "..." + shown.substr(from);
  }
  print_text(err_, "\r\033[K%llu examined  %s",
             static_cast<unsigned long long>(count_), shown.c_str());
  // The line has no newline, so a buffered stream could hold it back without this flush.
  std::fflush(err_);
  shown_ = true;
}

void ProgressHost::unreadable_directory(const std::string& path, int err) {
  clear();
  print_text(err_, "varniskii-cli: cannot read directory %s: %s\n",
             visible_text(path).c_str(), error_text(err).c_str());
}

void ProgressHost::directory_cycle(const std::string& path,
                                   const std::string& again) {
  clear();
  print_text(err_,
             "varniskii-cli: not following %s: it is %s again, which the "
             "walk is already in\n",
             visible_text(path).c_str(), visible_text(again).c_str());
}

void ProgressHost::too_deep_directory(const std::string& path) {
  clear();
  print_text(err_,
             "varniskii-cli: not entering directory %s: it lies more than "
             "%s levels down\n",
             visible_text(path).c_str(), std::to_string(kMaxWalkDepth).c_str());
}

void ProgressHost::unreadable_file(const std::string& path, int err) {
  clear();
  print_text(err_, "varniskii-cli: cannot read file %s: %s\n",
             visible_text(path).c_str(), error_text(err).c_str());
}

void ProgressHost::unreadable_member(const std::string& path,
                                     const std::string& reason) {
  clear();
  // The path says where: an archive, or a member (archive!/member). Both
  // it and libarchive's reason may hold a member's control bytes.
  print_text(err_, "varniskii-cli: cannot read %s: %s\n",
             visible_text(path).c_str(), visible_text(reason).c_str());
}

void ProgressHost::clear() {
  // The reports call this even when progress is off; returning here keeps escape codes out of a
  // redirected error stream.
  if (!shown_) return;
  put_text(err_, "\r\033[K");
  std::fflush(err_);
  shown_ = false;
}

}  // namespace varniskii::cli
