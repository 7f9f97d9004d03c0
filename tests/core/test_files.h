// Small file helpers for tests: whole files in and out as strings, the
// names in a folder, and a lowered file-size limit that makes writes fail.
// TempDir and write_file (bytes from PeBuilder) are in pe_builder.h.
#pragma once

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#endif

#include <string>
#include <vector>

namespace varniskii::test {

// The file's bytes; "" if it cannot be read.
std::string read_bytes(const std::string& path);

// Replaces the file with data; throws if it cannot be written.
void put_bytes(const std::string& path, const std::string& data);

// The names in dir (not "." or ".."), sorted; throws if dir cannot be read.
std::vector<std::string> names_in(const std::string& dir);

#ifndef _WIN32
// Lowers this process's file-size limit to bytes while alive, so that
// writes past it fail with EFBIG: SIGXFSZ, which would kill the process,
// is ignored meanwhile. The destructor restores the limit and the handler.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_limit_{};
  struct sigaction saved_action_{};
};
#endif

}  // namespace varniskii::test
