// Checking a signature file: what makes its lines useless or surprising,
// as findings (line, kind, message) in line order, like a compiler's
// diagnostics. The file is streamed; beside a small read buffer memory
// holds one table entry (16 bytes, at most 4/3 of them) per distinct key.
// Keys are told apart by a 64-bit hash and names by a 32-bit one: with
// 5,000,000 keys the chance that two different keys are taken for one is
// below one in a million.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace varniskii {

enum class FindingKind {
  kBadKey,     // the key can never equal a key the walk makes
  kNoBar,      // no "|": the whole line is a key with an empty name
  kShadowed,   // an earlier line gives the same key, so this one never wins
  kNulCut,     // a NUL cuts the line short
  kNeverRead,  // the line begins with NUL: it and all after it are not read
  kBadName,    // the name is neither UTF-8 nor GBK
  kHashName,   // the name begins with "#", yet the line still matches
};

// A short lowercase word for kind, for machine-readable output.
const char* finding_kind_name(FindingKind kind);

struct Finding {
  std::uint64_t line;  // 1 for the first line
  FindingKind kind;
  std::string message;  // short English text, no file or line in it
};

using FindingSink = std::function<void(const Finding& finding)>;

struct CheckSummary {
  Error error;  // a system error, or a UTF-16 file
  std::uint64_t lines = 0;            // every line of the file, read or not
  std::uint64_t signature_lines = 0;  // lines holding a "|"
  std::uint64_t distinct_keys = 0;    // among the non-empty lines read
  std::uint64_t findings = 0;
};

// The shortest key the walk makes: five one-digit fields and eight hex
// digits.
inline constexpr std::size_t kShortestKey = 13;

// Why key can never equal a key the walk makes ("" when it could): a
// blank at either end, lowercase hex, a character outside digits, "-" and
// uppercase hex, a "-" not followed by a digit, fewer than kShortestKey
// characters, or the ending "error000", which marks a checksum that
// failed: a file whose bytes cannot be read is reported unreadable and
// gets no key, so such a line never matches.
std::string key_problem(std::string_view key);

// Checks the file at path, giving each finding to sink as it is found.
// Empty lines are not signature lines and give no finding. On an error
// the summary covers what was read before it.
CheckSummary check_signature_file(const std::string& path,
                                  const FindingSink& sink);

}  // namespace varniskii
