// The POSIX half of key_table: the slots in an anonymous mapping, asked
// to be backed by huge pages.
#include <sys/mman.h>

#include <new>

#include "core/key_table.h"

namespace varniskii {

KeyTable::Slots::Slots(std::size_t count) : size_(count) {
  void* p = ::mmap(nullptr, count * sizeof(Entry), PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
  ::madvise(p, count * sizeof(Entry), MADV_HUGEPAGE);
#endif
  data_ = static_cast<Entry*>(p);
}

KeyTable::Slots::~Slots() {
  if (data_) ::munmap(data_, size_ * sizeof(Entry));
}

}  // namespace varniskii
