/*
 * Turns the text given to each archive option into a field of ArchiveOptions. The numeric setters
 * share one strict decimal parser and store a limit only once its value is accepted, so a refused
 * value leaves the options as they were and only sets why. Zero, signs, blanks and trailing text
 * are all refused.
 */
#include "cli/archive_options.h"

#include <cstdint>
#include <limits>

namespace varniskii::cli {

namespace {

constexpr int kMaxDepth = 32;

// A whole number, optionally followed by K, M or G (powers of 1024).
bool parse_count(const std::string& text, bool suffix_allowed,
                 std::uint64_t& value) {
  std::uint64_t v = 0;
  std::size_t i = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    // Tested before multiplying, with room for any next digit, so v * 10 + 9 cannot wrap around.
    if (v > (std::numeric_limits<std::uint64_t>::max() - 9) / 10) return false;
    v = v * 10 + static_cast<std::uint64_t>(text[i] - '0');
  }
  if (i == 0) return false;
  int shift = 0;
  // A suffix counts only as the last character: "4G" is taken here, while "4GB" skips this block
  // and fails the length test below.
  if (suffix_allowed && i + 1 == text.size()) {
    switch (text[i]) {
      case 'K': case 'k': shift = 10; break;
      case 'M': case 'm': shift = 20; break;
      case 'G': case 'g': shift = 30; break;
      default: return false;
    }
    ++i;
  }
  if (i != text.size()) return false;
  // Shifting would silently drop high bits, so the count is bounded first; with G it may be at
  // most 2^34 - 1.
  if (shift && v > (std::numeric_limits<std::uint64_t>::max() >> shift))
    return false;
  value = v << shift;
  return value > 0;
}

// A limit that takes a plain number of at least 1.
bool set_count_limit(const char* flag, const std::string& value,
                     std::uint64_t& limit, std::string& why) {
  std::uint64_t n = 0;
  if (!parse_count(value, false, n)) {
    why = std::string(flag) + " takes a number of at least 1";
    return false;
  }
  limit = n;
  return true;
}

}  // namespace

bool set_archives(ArchiveOptions& options, const std::string&, std::string&) {
  options.enabled = true;
  return true;
}

bool set_archive_depth(ArchiveOptions& options, const std::string& value,
                       std::string& why) {
  std::uint64_t n = 0;
  // Compared while still 64 bits wide, so a huge number cannot wrap into range in the cast to int
  // below.
  if (!parse_count(value, false, n) || n > kMaxDepth) {
    why = "--archive-depth takes a number from 1 to " + std::to_string(kMaxDepth);
    return false;
  }
  options.limits.max_depth = static_cast<int>(n);
  return true;
}

bool set_archive_max_bytes(ArchiveOptions& options, const std::string& value,
                           std::string& why) {
  std::uint64_t n = 0;
  // The one limit that takes a suffix: "512M" gives 512 << 20 = 536870912.
  if (!parse_count(value, true, n)) {
    why = "--archive-max-bytes takes a size such as 4G, 512M or 100000";
    return false;
  }
  options.limits.max_unpacked = n;
  return true;
}

bool set_archive_max_members(ArchiveOptions& options, const std::string& value,
                             std::string& why) {
  return set_count_limit("--archive-max-members", value,
                         options.limits.max_members, why);
}

bool set_archive_max_ratio(ArchiveOptions& options, const std::string& value,
                           std::string& why) {
  return set_count_limit("--archive-max-ratio", value, options.limits.max_ratio,
                         why);
}

}  // namespace varniskii::cli
