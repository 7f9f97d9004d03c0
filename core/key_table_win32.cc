// The Windows half of key_table: the slots in pages of their own.
#include <windows.h>

#include <new>

#include "core/key_table.h"

namespace varniskii {

KeyTable::Slots::Slots(std::size_t count) : size_(count) {
  // Zeroed pages, as an anonymous mapping gives.
  void* p = ::VirtualAlloc(nullptr, count * sizeof(Entry),
                           MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (p == nullptr) throw std::bad_alloc();
  data_ = static_cast<Entry*>(p);
}

KeyTable::Slots::~Slots() {
  if (data_) ::VirtualFree(data_, 0, MEM_RELEASE);
}

}  // namespace varniskii
