#include "core/signature_check.h"

#include <cstdio>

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

std::string never_read_message(std::uint64_t first, std::uint64_t count) {
  const std::string where =
      count <= 1 ? "line " + std::to_string(first) + " is"
                 : "lines " + std::to_string(first) + ".." +
                       std::to_string(first + count - 1) + " are";
  return "line begins with NUL, which ends the reading: " + where +
         " never read";
}

// Checks one line at a time, in file order.
class Checker {
 public:
  Checker(const FindingSink& sink, CheckSummary& summary)
      : sink_(sink), summary_(summary) {}

  void line(const FileLine& line) {
    if (line.cut)
      report(line.number, FindingKind::kNulCut,
             "NUL byte cuts the line short; the rest of it is ignored");
    if (line.text.empty()) return;
    const LineParts parts = split_line(line.text);
    const std::string problem = key_problem(parts.key);
    if (!problem.empty()) report(line.number, FindingKind::kBadKey, problem);
    if (!parts.has_bar)
      report(line.number, FindingKind::kNoBar,
             "no '|' in the line; it matches with an empty name");
    const KeyTable::First first = keys_.add(
        parts.key, parts.left, static_cast<std::uint32_t>(line.number));
    if (first.line != 0 && problem.empty())
      report(line.number, FindingKind::kShadowed,
             "key is shadowed by line " + std::to_string(first.line) +
                 (first.same_name ? ", which gives the same name"
                                  : ", which gives another name"));
    std::string utf8;
    if (!parts.left.empty() && !bytes_to_utf8(parts.left, utf8))
      report(line.number, FindingKind::kBadName, "name is neither UTF-8 nor GBK");
  }

  void end(const ReadSummary& read) {
    if (read.ended_at_line != 0)
      report(read.ended_at_line, FindingKind::kNeverRead,
             never_read_message(read.ended_at_line, read.unread_lines));
    summary_.error = read.error;
    summary_.lines = read.lines + read.unread_lines;
    summary_.signature_lines = read.lines_with_bar;
    summary_.distinct_keys = keys_.size();
  }

 private:
  void report(std::uint64_t line, FindingKind kind, std::string message) {
    ++summary_.findings;
    sink_(Finding{line, kind, std::move(message)});
  }

  const FindingSink& sink_;
  CheckSummary& summary_;
  KeyTable keys_;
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
  }
  return "?";
}

std::string key_problem(std::string_view key) {
  if (!key.empty() && is_blank(key.front()))
    return std::string("key has a blank at its start") + kNeverMatches;
  if (!key.empty() && is_blank(key.back()))
    return std::string("key has a blank at its end") + kNeverMatches;
  std::string_view body = key;
  if (body.size() >= kFailedChecksum.size() &&
      body.substr(body.size() - kFailedChecksum.size()) == kFailedChecksum)
    body.remove_suffix(kFailedChecksum.size());
  for (char c : body)
    if (c >= 'a' && c <= 'f')
      return "key has lowercase hex digit " + shown(c) +
             "; keys use uppercase, so it can never match";
  for (char c : body)
    if (!is_digit(c) && !(c >= 'A' && c <= 'F') && c != '-')
      return "key has " + shown(c) + ", which no key holds" + kNeverMatches;
  for (std::size_t i = 0; i < body.size(); ++i)
    if (body[i] == '-' && (i + 1 >= key.size() || !is_digit(key[i + 1])))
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
  Checker checker(sink, summary);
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
