// A file's bytes in memory, read only: a mapping of the file where the
// system gives one (nothing is copied, and pages come from the page cache
// as they are touched), else a string.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace varniskii {

class FileBytes {
 public:
  FileBytes() = default;
  explicit FileBytes(std::string bytes)
      : text_(std::move(bytes)), size_(text_.size()) {}
  ~FileBytes() { unmap(); }
  FileBytes(FileBytes&& other) noexcept { *this = std::move(other); }
  FileBytes& operator=(FileBytes&& other) noexcept;
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;

#ifndef _WIN32
  // Maps the first size (> 0) bytes of the open regular file fd. Returns
  // 0, or the errno of the failure with out left as it was. The file must
  // not be cut short while mapped: reading past its new end would fault.
  static int map(int fd, std::size_t size, FileBytes& out);
#endif

  std::string_view view() const {
    return {mapped_ ? mapped_ : text_.data(), size_};
  }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // Keeps the first size bytes only.
  void keep(std::size_t size) {
    if (size < size_) size_ = size;
  }

 private:
  void unmap();

  std::string text_;
  char* mapped_ = nullptr;
  std::size_t mapped_length_ = 0;
  std::size_t size_ = 0;
};

}  // namespace varniskii
