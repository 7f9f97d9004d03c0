// How many descriptors a walk may hold at once. Queued files keep their
// directory open and the walk keeps the directories above it open, so
// without a bound a wide or deep tree runs out of descriptors and files
// and folders go unread. The budget is planned from the process's limit,
// whose soft value is first raised to the hard one.
#pragma once

#include <cstddef>
#include <cstdint>

namespace varniskii {

struct DescriptorBudget {
  int helpers = 0;                       // helper threads; see plan_descriptors
  std::size_t walk_directories = 0;      // directories the walk keeps open
  std::size_t queued_directories = 0;    // directories queued files keep open
};

// Raises the soft RLIMIT_NOFILE to the hard limit; returns the soft limit
// then in force (a large number when unlimited).
std::uint64_t raise_open_file_limit();

// The plan for jobs (1 means no helper threads) under open_limit
// descriptors, leaving room for standard streams, the output file and
// whatever else the program has open. Each fingerprinting thread (helper
// or inline) may hold two descriptors (a ring, or a file, and the file it
// reads the plain way) plus per_thread_extra (an archive's spools, one a
// nesting level).
DescriptorBudget plan_descriptors(int jobs, std::uint64_t open_limit,
                                  std::uint64_t per_thread_extra = 0);

}  // namespace varniskii
