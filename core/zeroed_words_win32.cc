/*
 * Gets every non-empty array zero-filled from calloc, which refuses an overflowing size, and frees
 * it; mapped_ stays 0 throughout.
 */
#include <cstdlib>
#include <new>

#include "core/zeroed_words.h"

namespace varniskii {

ZeroedWords::ZeroedWords(std::size_t size) : size_(size) {
  if (size == 0) return;
  words_ = static_cast<std::uint64_t*>(std::calloc(size, sizeof(std::uint64_t)));
  if (!words_) throw std::bad_alloc();
}

void ZeroedWords::release() {
  std::free(words_);
  words_ = nullptr;
  size_ = 0;
  mapped_ = 0;
}

}  // namespace varniskii
