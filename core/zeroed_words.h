// A zero-filled array of 64-bit words for a large hash index or buffer.
// From 2 MiB on it is mapped directly, on a huge page boundary, and backed
// by huge pages where the system allows: random probes into many
// megabytes then miss the TLB far less, and the array is faulted in a few
// pages at a time instead of thousands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

namespace varniskii {

class ZeroedWords {
 public:
  ZeroedWords() = default;
  // Throws std::bad_alloc when the memory cannot be had.
  explicit ZeroedWords(std::size_t size);
  ~ZeroedWords() { release(); }
  ZeroedWords(ZeroedWords&& other) noexcept { *this = std::move(other); }
  ZeroedWords& operator=(ZeroedWords&& other) noexcept {
    if (this != &other) {
      release();
      words_ = std::exchange(other.words_, nullptr);
      size_ = std::exchange(other.size_, 0);
      mapped_ = std::exchange(other.mapped_, 0);
    }
    return *this;
  }
  ZeroedWords(const ZeroedWords&) = delete;
  ZeroedWords& operator=(const ZeroedWords&) = delete;

  std::uint64_t& operator[](std::size_t i) { return words_[i]; }
  std::uint64_t operator[](std::size_t i) const { return words_[i]; }
  std::uint64_t* data() { return words_; }
  const std::uint64_t* data() const { return words_; }
  const std::uint64_t* begin() const { return words_; }
  const std::uint64_t* end() const { return words_ + size_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

 private:
  void release();

  std::uint64_t* words_ = nullptr;
  std::size_t size_ = 0;
  std::size_t mapped_ = 0;  // bytes mapped, or 0 when allocated
};

}  // namespace varniskii
