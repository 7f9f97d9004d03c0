// The Windows half of descriptor_budget: nothing to raise.
#include "core/descriptor_budget.h"

namespace varniskii {

std::uint64_t raise_open_file_limit() {
  // The C runtime's table of low-level descriptors, which every open file
  // takes here; Win32 handles themselves have no small limit.
  return 2048;
}

}  // namespace varniskii
