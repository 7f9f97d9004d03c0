// The one process-wide item: the stop flag shared by both commands.
// 0 means run, 1 means stop. Commands clear it when they start; a click on
// a running command's button sets it; the walk and matching read it.
#pragma once

#include <atomic>
#include <cstdint>

namespace varniskii {

extern std::atomic<std::uint8_t> stop_flag;

inline bool stop_requested() {
  return stop_flag.load(std::memory_order_relaxed) != 0;
}

}  // namespace varniskii
