#include "core/zeroed_words.h"

#include <sys/mman.h>

#include <cstdlib>
#include <new>

namespace varniskii {

namespace {
// The huge page size of x86-64 and arm64; elsewhere the advice is merely
// not taken.
constexpr std::size_t kHugePage = std::size_t{2} << 20;
}  // namespace

ZeroedWords::ZeroedWords(std::size_t size) : size_(size) {
  if (size == 0) return;
  const std::size_t bytes = size * sizeof(std::uint64_t);
  if (bytes >= kHugePage) {
    // Room to start on a huge page boundary; the rest is given back.
    const std::size_t length = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void* p = ::mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p != MAP_FAILED) {
      const auto start = reinterpret_cast<std::uintptr_t>(p);
      const std::uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
      if (aligned > start) ::munmap(p, aligned - start);
      const std::size_t tail = kHugePage - (aligned - start);
      if (tail > 0) ::munmap(reinterpret_cast<void*>(aligned + length), tail);
#ifdef MADV_HUGEPAGE
      ::madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);
#endif
      words_ = reinterpret_cast<std::uint64_t*>(aligned);
      mapped_ = length;
      return;
    }
  }
  words_ = static_cast<std::uint64_t*>(std::calloc(size, sizeof(std::uint64_t)));
  if (!words_) throw std::bad_alloc();
}

void ZeroedWords::release() {
  if (mapped_ != 0)
    ::munmap(words_, mapped_);
  else
    std::free(words_);
  words_ = nullptr;
  size_ = 0;
  mapped_ = 0;
}

}  // namespace varniskii
