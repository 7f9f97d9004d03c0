/*
 * Reads, writes and lists files for the tests through the standard streams and std::filesystem,
 * and on POSIX changes the process-wide file-size limit and SIGXFSZ action for one scope.
 */
#include "tests/core/test_files.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace varniskii::test {

namespace {
// Paths are UTF-8; on Windows the standard streams take them as ANSI
// unless they come as a u8path.
std::filesystem::path fs_path(const std::string& path) {
#ifdef _WIN32
  return std::filesystem::u8path(path);
#else
  return path;
#endif
}
}  // namespace

std::string read_bytes(const std::string& path) {
  // Binary mode keeps CR LF as two bytes on Windows, which byte comparisons rely on.
  std::ifstream in(fs_path(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void put_bytes(const std::string& path, const std::string& data) {
  std::ofstream out(fs_path(path), std::ios::binary | std::ios::trunc);
  out << data;
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  // Directory iteration has no defined order.
  std::sort(names.begin(), names.end());
  return names;
}

#ifndef _WIN32
FileSizeLimit::FileSizeLimit(rlim_t bytes) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGXFSZ, &ignore, &saved_action_);
  ::getrlimit(RLIMIT_FSIZE, &saved_limit_);
  // Only the soft limit changes; an unprivileged process could not raise a lowered hard limit
  // again.
  rlimit lowered = saved_limit_;
  lowered.rlim_cur = bytes;
  ::setrlimit(RLIMIT_FSIZE, &lowered);
}

// The limit goes back first, so SIGXFSZ stays ignored for as long as the lowered limit holds.
FileSizeLimit::~FileSizeLimit() {
  ::setrlimit(RLIMIT_FSIZE, &saved_limit_);
  ::sigaction(SIGXFSZ, &saved_action_, nullptr);
}

#endif

}  // namespace varniskii::test
