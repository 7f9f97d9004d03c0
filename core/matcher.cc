#include "core/matcher.h"

#include <cstring>
#include <functional>

#include "core/stop_flag.h"
#include "core/text_encoding.h"

namespace varniskii {

namespace {
// Pending events are pumped once per this many database lines; the host
// limits the real rate further.
constexpr std::size_t kLinesPerPump = 1024;

// Keys end in eight hex digits of a CRC, so their last eight bytes and
// their length spread them well enough for a filter.
std::uint64_t quick_hash(std::string_view key) {
  std::uint64_t h = key.size() * 0x9E3779B97F4A7C15ull;
  if (key.size() >= 8) {
    std::uint64_t tail;
    std::memcpy(&tail, key.data() + key.size() - 8, 8);
    h ^= tail;
  } else {
    for (unsigned char c : key) h = (h ^ c) * 0x100000001B3ull;
  }
  h *= 0xFF51AFD7ED558CCDull;
  return h ^ (h >> 29);
}

// About sixteen filter bits per distinct key, between 64 Kbit and 16 Mbit.
std::uint64_t filter_bits(std::size_t keys) {
  std::uint64_t bits = std::uint64_t{1} << 16;
  while (bits < keys * 16 && bits < (std::uint64_t{1} << 24)) bits <<= 1;
  return bits;
}

// Each key sets two bits of one 64-bit word: a line whose key nobody
// collected then passes at most about one time in fifty, not one in
// sixteen (each pass costs a map lookup), and the test still reads one
// word. The word comes from the low bits of the hash, the two bits from
// the top ones.
std::uint64_t key_bits(std::uint64_t hash) {
  return std::uint64_t{1} << (hash >> 58) | std::uint64_t{1} << ((hash >> 52) & 63);
}
}  // namespace

Matcher::Matcher(const std::vector<SignatureLine>& collected)
    : collected_(collected) {
  std::size_t size = 16;
  while (size < collected.size() * 2) size *= 2;
  index_.assign(size, 0);
  slot_of_line_.reserve(collected.size());
  const std::size_t mask = size - 1;
  for (std::size_t line = 0; line < collected.size(); ++line) {
    const std::string_view key = collected[line].key;
    std::size_t i = std::hash<std::string_view>{}(key) & mask;
    while (index_[i] != 0 && collected[first_line_[index_[i] - 1]].key != key)
      i = (i + 1) & mask;
    if (index_[i] == 0) {
      first_line_.push_back(static_cast<std::uint32_t>(line));
      index_[i] = static_cast<std::uint32_t>(first_line_.size());
    }
    slot_of_line_.push_back(index_[i] - 1);
  }
  found_of_.assign(first_line_.size(), 0);
  unresolved_ = first_line_.size();
  const std::uint64_t bits = filter_bits(first_line_.size());
  filter_.assign(bits / 64, 0);
  filter_mask_ = bits / 64 - 1;
  for (const std::uint32_t line : first_line_) {
    const std::uint64_t hash = quick_hash(collected[line].key);
    filter_[hash & filter_mask_] |= key_bits(hash);
  }
}

std::uint32_t Matcher::slot_of(std::string_view key) const {
  const std::size_t mask = index_.size() - 1;
  for (std::size_t i = std::hash<std::string_view>{}(key) & mask;;
       i = (i + 1) & mask) {
    const std::uint32_t slot = index_[i];
    if (slot == 0) return kNone;
    if (collected_[first_line_[slot - 1]].key == key) return slot - 1;
  }
}

bool Matcher::maybe_collected(std::string_view key) const {
  const std::uint64_t hash = quick_hash(key);
  const std::uint64_t bits = key_bits(hash);
  return (filter_[hash & filter_mask_] & bits) == bits;
}

bool Matcher::offer(std::string_view database_line) {
  offer_parts(split_line(database_line));
  return unresolved_ != 0;
}

bool Matcher::offer(const FileLine& database_line) {
  if (const Found* named = offer_parts(line_parts(database_line)))
    non_ascii_name_ = non_ascii_name_ || !is_ascii(named->name);
  if (unresolved_ != 0) return true;
  // A later line that is no UTF-8 would still change how the names found
  // in this file read.
  return non_ascii_name_ && !database_line.encoding_settled;
}

void Matcher::end_file(const ReadSummary& read) {
  encodings_.push_back(read.encoding);
  non_ascii_name_ = false;
}

const Matcher::Found* Matcher::offer_parts(const LineParts& parts) {
  if (unresolved_ == 0 || !maybe_collected(parts.key)) return nullptr;
  const std::uint32_t slot = slot_of(parts.key);
  if (slot == kNone || found_of_[slot] != 0) return nullptr;
  found_.push_back({std::string(parts.left), encodings_.size()});
  found_of_[slot] = static_cast<std::uint32_t>(found_.size());
  --unresolved_;
  return &found_.back();
}

TextEncoding Matcher::encoding_of(const Found& found) const {
  return found.file < encodings_.size() ? encodings_[found.file]
                                        : TextEncoding::kUtf8;
}

LineSplitter::Sink Matcher::file_sink(Host& host, DatabaseReading how) {
  return [this, &host, how, bar_seen = false](const FileLine& line) mutable {
    if (line.number % kLinesPerPump == 0) {
      host.process_events();
      // After Stop the rest is not read; the names found so far stay.
      if (stop_requested()) return false;
    }
    const bool more = offer(line);
    if (!how.until_bar) return more;
    bar_seen = bar_seen || line.bar != FileLine::kNoBar;
    return more || !bar_seen;
  };
}

ReadSummary Matcher::offer_file(const std::string& path, Host& host,
                                DatabaseReading how) {
  const ReadSummary read = read_signature_file(path, file_sink(host, how));
  end_file(read);
  return read;
}

ReadSummary Matcher::offer_file(int fd, Host& host, DatabaseReading how) {
  const ReadSummary read = read_signature_file(fd, file_sink(host, how));
  end_file(read);
  return read;
}

// A row can cost the sink far more than a database line costs the reader
// (a window inserts it into a list), so the host is offered a pump before
// every row and limits the rate by time itself: a Stop then acts within
// one pump interval however slow the rows are.
bool Matcher::emit(Host& host, const MatchSink& sink) const {
  for (std::size_t i = 0; i < collected_.size(); ++i) {
    host.process_events();
    if (stop_requested()) return false;
    if (const std::uint32_t found = found_of_[slot_of_line_[i]]) {
      const Found& f = found_[found - 1];
      sink(collected_[i], f.name, encoding_of(f));
    }
  }
  return true;
}

void Matcher::emit_found(const MatchSink& sink) const {
  for (std::size_t i = 0; i < collected_.size(); ++i) {
    if (const std::uint32_t found = found_of_[slot_of_line_[i]]) {
      const Found& f = found_[found - 1];
      sink(collected_[i], f.name, encoding_of(f));
    }
  }
}

}  // namespace varniskii
