// Small file helpers for tests: whole files in and out as strings, and the
// names in a folder. TempDir and write_file (bytes from PeBuilder) are in
// pe_builder.h.
#pragma once

#include <sys/resource.h>

#include <string>
#include <vector>

namespace varniskii::test {

// The file's bytes; "" if it cannot be read.
std::string read_bytes(const std::string& path);

// Replaces the file with data; throws if it cannot be written.
void put_bytes(const std::string& path, const std::string& data);

// The names in dir (not "." or ".."), sorted; throws if dir cannot be read.
std::vector<std::string> names_in(const std::string& dir);

// Lowers the file-size limit for this process while alive, so that writes
// past it fail with EFBIG instead of killing the process.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit old_;
  void (*old_handler_)(int);
};

}  // namespace varniskii::test
