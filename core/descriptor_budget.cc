#include "core/descriptor_budget.h"

#include <algorithm>

namespace varniskii {

namespace {
// Standard streams, the output and database files, a window's own
// connections, and the few descriptors a walk opens for a moment.
constexpr std::uint64_t kReserved = 24;
// Beyond these, more descriptors buy no speed.
constexpr std::size_t kMostWalkDirectories = 64;
constexpr std::size_t kMostQueuedDirectories = 256;
}  // namespace

DescriptorBudget plan_descriptors(int jobs, std::uint64_t open_limit,
                                  std::uint64_t per_thread_extra) {
  const std::uint64_t per_thread = 2 + per_thread_extra;
  std::uint64_t spare = open_limit > kReserved ? open_limit - kReserved : 0;
  // The walking thread fingerprints too when there are no helpers.
  spare = spare > per_thread ? spare - per_thread : 0;
  DescriptorBudget budget;
  budget.walk_directories = std::clamp<std::size_t>(spare / 8, 2, kMostWalkDirectories);
  if (jobs > 1) {
    const std::uint64_t most_helpers =
        std::max<std::uint64_t>(2, spare / 4 / per_thread);
    budget.helpers = static_cast<int>(
        std::min<std::uint64_t>(static_cast<std::uint64_t>(jobs), most_helpers));
  }
  const std::uint64_t used =
      budget.walk_directories +
      static_cast<std::uint64_t>(budget.helpers) * per_thread;
  budget.queued_directories = std::clamp<std::size_t>(
      spare > used ? spare - used : 0, 1, kMostQueuedDirectories);
  return budget;
}

}  // namespace varniskii
