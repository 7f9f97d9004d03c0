/*
 * Creates, hands over and releases the mappings behind a file's bytes, so that each mapping has
 * one owner to unmap it.
 */
#include "core/file_bytes.h"

#include <utility>

#ifndef _WIN32
#include <sys/mman.h>

#include <cerrno>
#endif

namespace varniskii {

FileBytes& FileBytes::operator=(FileBytes&& other) noexcept {
  if (this == &other) return *this;
  unmap();
  text_ = std::move(other.text_);
  mapped_ = std::exchange(other.mapped_, nullptr);
  mapped_length_ = std::exchange(other.mapped_length_, 0);
  size_ = std::exchange(other.size_, 0);
  // A moved-from string may still hold characters; clearing it matches the size of 0.
  other.text_.clear();
  return *this;
}

#ifndef _WIN32
int FileBytes::map(int fd, std::size_t size, FileBytes& out) {
  void* p = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (p == MAP_FAILED) return errno;
  FileBytes mapped;
  mapped.mapped_ = static_cast<char*>(p);
  mapped.mapped_length_ = mapped.size_ = size;
  out = std::move(mapped);
  return 0;
}
#endif

void FileBytes::unmap() {
#ifndef _WIN32
  // Unmaps the full mapped length, as keep() may have lowered size_ below it.
  if (mapped_) ::munmap(mapped_, mapped_length_);
#endif
  mapped_ = nullptr;
  mapped_length_ = 0;
}

}  // namespace varniskii
