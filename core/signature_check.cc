#include "core/signature_check.h"

#include <array>
#include <cstdio>
#include <vector>

#include "core/key_table.h"
#include "core/signature_file.h"
#include "core/signature_line.h"
#include "core/text_encoding.h"

namespace varniskii {

namespace {

constexpr std::string_view kFailedChecksum = "error000";
constexpr char kNeverMatches[] = "; it can never match";

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A byte as it can be shown in a message: 'x', or \xNN when unprintable.
std::string shown(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte >= 0x20 && byte < 0x7F) return std::string("'") + c + "'";
  char text[8];
  std::snprintf(text, sizeof text, "\\x%02X", byte);
  return text;
}

// True for nearly every key of a real database: then no reason is sought.
// 1 for the bytes a key is made of, 2 for '-', 0 for the rest.
constexpr std::array<std::uint8_t, 256> kKeyBytes = [] {
  std::array<std::uint8_t, 256> t{};
  for (char c : std::string_view("0123456789ABCDEF")) t[static_cast<unsigned char>(c)] = 1;
  t['-'] = 2;
  return t;
}();

bool plainly_fine(std::string_view key) {
  if (key.size() < kShortestKey) return false;
  // Nearly all keys are digits and uppercase hex alone: the '-' rule is
  // looked at only for a key that holds one.
  bool dash = false;
  for (char c : key) {
    const std::uint8_t kind = kKeyBytes[static_cast<unsigned char>(c)];
    if (kind == 1) continue;
    if (kind == 0) return false;
    dash = true;
  }
  if (!dash) return true;
  for (std::size_t i = 0; i < key.size(); ++i)
    if (key[i] == '-' && (i + 1 == key.size() || !is_digit(key[i + 1])))
      return false;
  return true;
}

std::string never_read_message(std::uint64_t first, std::uint64_t count) {
  const std::string where =
      count <= 1 ? "line " + std::to_string(first) + " is"
                 : "lines " + std::to_string(first) + ".." +
                       std::to_string(first + count - 1) + " are";
  return "line begins with NUL, which ends the reading: " + where +
         " never read";
}

// After this many lines the rest of the file's line count is estimated
// from their length and the key table sized for it at once.
constexpr std::uint64_t kSampleLines = 1 << 16;

// Lines wait this many places before their key meets the key table, so
// the table's memory is on its way while later lines are looked at.
constexpr std::size_t kLookahead = 16;

// Checks one line at a time and reports in file order.
class Checker {
 public:
  Checker(const FindingSink& sink, CheckSummary& summary,
          std::uint64_t file_size)
      : sink_(sink), summary_(summary), file_size_(file_size) {}

  void line(const FileLine& line) {
    if (line.number == kSampleLines && line.offset > 0)
      keys_.reserve(file_size_ * kSampleLines / line.offset * 9 / 8);
    if (line.text.empty() && !line.cut) return;
    if (count_ == kLookahead) settle();
    Pending& p = ring_[(first_ + count_++) % kLookahead];
    p.line = line.number;
    p.findings.clear();
    if (line.cut)
      p.findings.push_back({line.number, FindingKind::kNulCut,
                            "NUL byte cuts the line short; the rest of it is ignored"});
    const LineParts parts = line_parts(line);
    std::string problem = key_problem(parts.key);
    p.key_ok = problem.empty();
    // A line without "|" is either a bare key or no key at all (a note, a
    // heading): one finding says which, with no advice on writing keys.
    if (!parts.has_bar)
      p.findings.push_back(
          {line.number, FindingKind::kNoBar,
           p.key_ok ? "no '|' in the line; it matches with an empty name"
                    : "no '|' in the line, and it is no key; it can never match"});
    else if (!p.key_ok)
      p.findings.push_back({line.number, FindingKind::kBadKey, std::move(problem)});
    else if (parts.left.starts_with('#'))
      p.findings.push_back({line.number, FindingKind::kHashName,
                            "name begins with '#', but lines cannot be "
                            "commented out; it still matches"});
    p.bad_name = !parts.left.empty() && !is_valid_utf8(parts.left) &&
                 !gbk_.to_utf8(parts.left, utf8_);
    p.key_hash = KeyTable::key_hash(parts.key);
    p.name_hash = KeyTable::name_hash(parts.left);
    keys_.prefetch(p.key_hash);
  }

  void end(const ReadSummary& read) {
    while (count_ > 0) settle();
    if (read.ended_at_line != 0)
      report({read.ended_at_line, FindingKind::kNeverRead,
              never_read_message(read.ended_at_line, read.unread_lines)});
    summary_.error = read.error;
    summary_.lines = read.lines + read.unread_lines;
    summary_.signature_lines = read.lines_with_bar;
    summary_.distinct_keys = keys_.size();
  }

 private:
  struct Pending {
    std::uint64_t line;
    std::uint64_t key_hash;
    std::uint32_t name_hash;
    bool key_ok;
    bool bad_name;
    std::vector<Finding> findings;  // those before the shadowing, in order
  };

  // The oldest waiting line meets the key table and is reported.
  void settle() {
    Pending& p = ring_[first_];
    first_ = (first_ + 1) % kLookahead;
    --count_;
    for (Finding& f : p.findings) report(std::move(f));
    const KeyTable::First first =
        keys_.add(p.key_hash, p.name_hash, p.line);
    if (first.line != 0 && p.key_ok)
      report({p.line, FindingKind::kShadowed,
              "key is shadowed by line " + std::to_string(first.line) +
                  (first.same_name ? ", which gives the same name"
                                   : ", which gives another name")});
    if (p.bad_name)
      report({p.line, FindingKind::kBadName, "name is neither UTF-8 nor GBK"});
  }

  void report(Finding finding) {
    ++summary_.findings;
    sink_(finding);
  }

  const FindingSink& sink_;
  CheckSummary& summary_;
  const std::uint64_t file_size_;
  KeyTable keys_;
  GbkDecoder gbk_;
  std::string utf8_;  // a name converted from GBK, thrown away
  std::array<Pending, kLookahead> ring_;
  std::size_t first_ = 0;
  std::size_t count_ = 0;
};

}  // namespace

const char* finding_kind_name(FindingKind kind) {
  switch (kind) {
    case FindingKind::kBadKey: return "key";
    case FindingKind::kNoBar: return "no-bar";
    case FindingKind::kShadowed: return "shadowed";
    case FindingKind::kNulCut: return "nul";
    case FindingKind::kNeverRead: return "never-read";
    case FindingKind::kBadName: return "encoding";
    case FindingKind::kHashName: return "comment";
  }
  return "?";
}

std::string key_problem(std::string_view key) {
  if (plainly_fine(key)) return "";
  if (!key.empty() && is_blank(key.front()))
    return std::string("key has a blank at its start") + kNeverMatches;
  if (!key.empty() && is_blank(key.back()))
    return std::string("key has a blank at its end") + kNeverMatches;
  if (key.size() >= kFailedChecksum.size() &&
      key.substr(key.size() - kFailedChecksum.size()) == kFailedChecksum)
    return "key ends in \"error000\", the text of a failed checksum; an "
           "unreadable file gets no key, so it can never match";
  for (char c : key)
    if (c >= 'a' && c <= 'f')
      return "key has lowercase hex digit " + shown(c) +
             "; keys use uppercase, so it can never match";
  for (char c : key)
    if (!is_digit(c) && !(c >= 'A' && c <= 'F') && c != '-')
      return "key has " + shown(c) + ", which no key holds" + kNeverMatches;
  for (std::size_t i = 0; i < key.size(); ++i)
    if (key[i] == '-' && (i + 1 >= key.size() || !is_digit(key[i + 1])))
      return std::string("key has '-' not followed by a digit") + kNeverMatches;
  if (key.size() < kShortestKey)
    return "key has " + std::to_string(key.size()) +
           " characters, fewer than the shortest key (" +
           std::to_string(kShortestKey) + ")" + kNeverMatches;
  return "";
}

CheckSummary check_signature_file(const std::string& path,
                                  const FindingSink& sink) {
  CheckSummary summary;
  const std::int64_t size = regular_file_size(path);
  Checker checker(sink, summary, size > 0 ? static_cast<std::uint64_t>(size) : 0);
  const ReadSummary read = read_signature_file(
      path,
      [&checker](const FileLine& line) {
        checker.line(line);
        return true;
      },
      ReadOptions{.count_unread_lines = true});
  checker.end(read);
  return summary;
}

}  // namespace varniskii
