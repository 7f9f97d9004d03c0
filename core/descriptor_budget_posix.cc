// The POSIX half of descriptor_budget: the process's RLIMIT_NOFILE.
#include <sys/resource.h>

#include <algorithm>

#include "core/descriptor_budget.h"

namespace varniskii {

namespace {
// What an unlimited or very large limit counts as: more buys nothing.
constexpr std::uint64_t kUnlimited = std::uint64_t{1} << 20;
}  // namespace

std::uint64_t raise_open_file_limit() {
  struct rlimit files;
  if (::getrlimit(RLIMIT_NOFILE, &files) != 0) return kUnlimited;
  if (files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &files) != 0) ::getrlimit(RLIMIT_NOFILE, &files);
  }
  if (files.rlim_cur == RLIM_INFINITY) return kUnlimited;
  return std::min<std::uint64_t>(files.rlim_cur, kUnlimited);
}

}  // namespace varniskii
