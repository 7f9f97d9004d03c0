// The command line's host: a progress line on standard error while it is a
// terminal (a few updates a second), and a line for each file or
// directory that could not be read and each archive member that could not
// be keyed.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/host.h"

namespace varniskii::cli {

class ProgressHost : public Host {
 public:
  ProgressHost(std::FILE* err, bool quiet);
  ~ProgressHost() override;
  void examining(const std::string& path) override;
  void reading_member(const std::string& path) override;
  void unreadable_directory(const std::string& path, int err) override;
  void directory_cycle(const std::string& path,
                       const std::string& again) override;
  void too_deep_directory(const std::string& path) override;
  void unreadable_file(const std::string& path, int err) override;
  void unreadable_member(const std::string& path,
                         const std::string& reason) override;
  // Removes the progress line before other output goes to the terminal.
  void clear();

 private:
  // Redraws the progress line with text, at most a few times a second.
  void show_progress(const std::string& text);

  std::FILE* err_;
  bool progress_;
  bool shown_ = false;
  std::uint64_t count_ = 0;
  std::chrono::steady_clock::time_point next_;
};

}  // namespace varniskii::cli
