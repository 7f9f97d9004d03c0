/*
 * Defines the stop flag, which starts at 0, meaning run.
 */
#include "core/stop_flag.h"

namespace varniskii {

std::atomic<std::uint8_t> stop_flag{0};

}  // namespace varniskii
