// The command controller's world in a test: a window that records its
// captions, rows and closes, a host that records the status line and lets
// a test act from inside a running command's event pumping (where a
// user's Stop click lands), and the few file-system tricks each platform
// does its own way.
#pragma once

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/command_controller.h"
#include "app/texts.h"
#include "core/signature_key.h"
#include "tests/app/fake_shell.h"
#include "tests/core/pe_builder.h"
#include "tests/core/test_files.h"

namespace varniskii::test {

using Row = std::pair<std::string, std::string>;

class FakeWindow : public CommandWindow {
 public:
  std::string captions[2] = {kScanCaption, kSignCaption};
  std::vector<Row> rows;
  int closes = 0;

  void set_caption(CommandButton button, const char* caption) override {
    captions[static_cast<int>(button)] = caption;
  }
  void add_row(const std::string& file, const std::string& name) override {
    rows.emplace_back(file, name);
  }
  void close_later() override { ++closes; }
};

class FakeHost : public CommandHost {
 public:
  std::string shown;  // the status line
  int examined = 0;
  // Runs at every pump, inside it.
  std::function<void()> after_pump;

  FakeHost() { set_pump_interval(std::chrono::nanoseconds(0)); }
  void examining(const std::string& path) override {
    ++examined;
    CommandHost::examining(path);
  }

 protected:
  void show_text(const std::string& text) override { shown = text; }
  void pump_events() override {
    if (after_pump) after_pump();
  }
};

// The key as the core computes it; the core's tests check its value.
inline std::string key_of(const std::string& path) {
  std::string key;
  newcrc(path, key);
  return key;
}

inline std::string line(const std::string& path) {
  return path + "|" + key_of(path);
}

// relative ("/"-separated) inside dir, as the walk spells it.
inline std::string in(const TempDir& dir, std::string relative) {
#ifdef _WIN32
  for (char& c : relative)
    if (c == '/') c = '\\';
  return dir.path() + "\\" + relative;
#else
  return dir / relative;
#endif
}

inline std::string with_separator(const TempDir& dir) {
  return in(dir, "");
}

inline void make_folder(const std::string& path) {
  std::filesystem::create_directories(fs_path(path));
}

// True while this process holds path open: its read is under way.
inline bool held_open(const std::string& path) {
#ifdef _WIN32
  HANDLE h = CreateFileW(std::filesystem::path(fs_path(path)).c_str(),
                         GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    CloseHandle(h);
    return false;
  }
  return GetLastError() == ERROR_SHARING_VIOLATION;
#else
  const auto wanted = std::filesystem::canonical(path);
  std::error_code ec;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd"))
    if (std::filesystem::read_symlink(fd.path(), ec) == wanted) return true;
  return false;
#endif
}

// PE files at path the walk finds but cannot open, for as long as this
// lives. ok() is false where this process could read them after all.
class Unreadable {
 public:
  void add(const std::string& path) {
#ifdef _WIN32
    // Held open with no sharing, nothing else opens it.
    write_pe(path, 1100);
    HANDLE h = CreateFileW(fs_path(path).c_str(), GENERIC_READ, 0, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) ok_ = false;
    handles_.push_back(h);
#else
    // A link to a sysfs file that even root may only write: the walk
    // takes it for a regular file and cannot open it (EACCES). Its size
    // (4096) could hold a key, so it counts as unreadable.
    std::filesystem::create_symlink("/sys/bus/platform/drivers_probe", path);
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd >= 0) {
      ::close(fd);
      ok_ = false;
    } else if (errno != EACCES) {
      ok_ = false;
    }
#endif
  }
  bool ok() const { return ok_; }
  ~Unreadable() {
#ifdef _WIN32
    for (HANDLE h : handles_)
      if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
#endif
  }

 private:
  bool ok_ = true;
#ifdef _WIN32
  std::vector<HANDLE> handles_;
#endif
};

// Six PE files of different keys, each a folder deeper than the one
// before (f0.exe, d1/f1.exe, d1/d2/f2.exe, ...), so the walk's order is
// fixed: a folder's files come before its subfolders'. Their paths, in
// that order.
inline std::vector<std::string> six_files(const TempDir& tree) {
  std::vector<std::string> paths;
  std::string folder;
  for (int i = 0; i < 6; ++i) {
    if (i > 0) {
      folder += "d" + std::to_string(i) + "/";
      make_folder(tree / folder);
    }
    paths.push_back(in(tree, folder + "f" + std::to_string(i) + ".exe"));
    write_pe(paths.back(), 1000 + 10 * i);
  }
  return paths;
}

}  // namespace varniskii::test
