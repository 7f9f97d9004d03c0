#include "core/key_cache.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "core/crc32.h"
#include "core/signature_key.h"

#ifndef VARNISKII_VERSION
#define VARNISKII_VERSION "unknown"
#endif

namespace varniskii {

namespace {

// Bump kFormat when the records change shape, kKeyDefinition when a key
// would come out differently from the same bytes: either makes every
// earlier cache a stranger.
constexpr int kFormat = 1;
constexpr int kKeyDefinition = 1;

// A record longer than this is damage, not an archive's lines.
constexpr std::uint64_t kLargestRecord = std::uint64_t{64} << 20;

enum OutcomeKind : std::uint8_t {
  kSkippedFile = 0,
  kKeyText = 1,     // the key as it is
  kKeyOfSize = 2,   // digits, then the size field and the checksum implied
};

// What an archive's members' names begin with.
std::string members_prefix(const std::string& archive) {
  return member_path(archive, "");
}

std::uint32_t crc_of(std::string_view bytes) {
  return ~crc_add(0xFFFFFFFFu,
                  reinterpret_cast<const std::uint8_t*>(bytes.data()),
                  bytes.size());
}

void put_varint(std::string& out, std::uint64_t value) {
  while (value >= 0x80) {
    out += static_cast<char>((value & 0x7F) | 0x80);
    value >>= 7;
  }
  out += static_cast<char>(value);
}

std::uint64_t zigzag(std::int64_t value) {
  return (static_cast<std::uint64_t>(value) << 1) ^
         static_cast<std::uint64_t>(value >> 63);
}

std::int64_t unzigzag(std::uint64_t value) {
  return static_cast<std::int64_t>(value >> 1) ^
         -static_cast<std::int64_t>(value & 1);
}

void put_u32(std::string& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>(value >> (8 * i));
}

void put_text(std::string& out, std::string_view text) {
  put_varint(out, text.size());
  out += text;
}

// Reads what put_* wrote; any read past the end sets failed and gives 0.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}
  std::uint64_t varint() {
    std::uint64_t value = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      if (at_ >= bytes_.size()) break;
      const auto byte = static_cast<std::uint8_t>(bytes_[at_++]);
      value |= std::uint64_t{byte & 0x7Fu} << shift;
      if ((byte & 0x80) == 0) return value;
    }
    failed_ = true;
    return 0;
  }
  std::uint32_t u32() {
    if (bytes_.size() - at_ < 4) {
      failed_ = true;
      return 0;
    }
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
      value |= std::uint32_t{static_cast<std::uint8_t>(bytes_[at_++])} << (8 * i);
    return value;
  }
  std::uint8_t byte() {
    if (at_ >= bytes_.size()) {
      failed_ = true;
      return 0;
    }
    return static_cast<std::uint8_t>(bytes_[at_++]);
  }
  std::string_view text() {
    const std::uint64_t size = varint();
    if (failed_ || size > bytes_.size() - at_) {
      failed_ = true;
      return {};
    }
    const std::string_view text = bytes_.substr(at_, size);
    at_ += size;
    return text;
  }
  std::string_view rest() const { return bytes_.substr(at_); }
  std::size_t at() const { return at_; }
  bool done() const { return !failed_ && at_ == bytes_.size(); }
  bool failed() const { return failed_; }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
  bool failed_ = false;
};

// The key's last eight characters as the checksum they spell, when they
// are eight uppercase hex digits.
bool checksum_of(std::string_view key, std::uint32_t& crc) {
  if (key.size() < 8) return false;
  crc = 0;
  for (const char c : key.substr(key.size() - 8)) {
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else return false;
    crc = crc << 4 | static_cast<std::uint32_t>(digit);
  }
  return true;
}

std::string hex8(std::uint32_t crc) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out(8, '0');
  for (int i = 7; i >= 0; --i, crc >>= 4) out[i] = kDigits[crc & 0xF];
  return out;
}

// A file's key is stored without the size field and as a binary checksum
// when the file's size gives them back exactly; else as it is.
void put_key(std::string& out, const std::string& key, std::int64_t size) {
  const std::string size_text = std::to_string(size_field(size));
  std::uint32_t crc;
  if (checksum_of(key, crc) && key.size() >= 8 + size_text.size()) {
    const std::string_view digits =
        std::string_view(key).substr(0, key.size() - 8);
    // checksum_of took only uppercase hex, which hex8 gives back as it was.
    if (digits.ends_with(size_text)) {
      out += static_cast<char>(kKeyOfSize);
      put_text(out, digits.substr(0, digits.size() - size_text.size()));
      put_u32(out, crc);
      return;
    }
  }
  out += static_cast<char>(kKeyText);
  put_text(out, key);
}

bool same_limits(Reader& in, const ArchiveLimits& limits) {
  const std::uint64_t depth = in.varint();
  const std::uint64_t unpacked = in.varint();
  const std::uint64_t members = in.varint();
  const std::uint64_t ratio = in.varint();
  return !in.failed() && depth == static_cast<std::uint64_t>(limits.max_depth) &&
         unpacked == limits.max_unpacked && members == limits.max_members &&
         ratio == limits.max_ratio;
}

// Decodes an outcome written by encode_outcome; false when it is not
// whole or was recorded under other archive limits.
bool decode_outcome(std::string_view bytes, std::int64_t size,
                    const ArchiveLimits* archives, const std::string& path,
                    FileOutcome& outcome, ArchiveFindings& findings) {
  Reader in(bytes);
  const std::uint8_t kind = in.byte();
  switch (kind) {
    case kSkippedFile:
      outcome = FileOutcome::skipped();
      break;
    case kKeyText:
      outcome = FileOutcome::admitted(std::string(in.text()));
      break;
    case kKeyOfSize: {
      std::string key(in.text());
      const std::uint32_t crc = in.u32();
      key += std::to_string(size_field(size));
      key += hex8(crc);
      outcome = FileOutcome::admitted(std::move(key));
      break;
    }
    default:
      return false;
  }
  if (archives) {
    if (!same_limits(in, *archives)) return false;
    findings.members = in.varint();
    const std::uint64_t lines = in.varint();
    if (in.failed() || lines > bytes.size()) return false;
    findings.lines.clear();
    findings.lines.reserve(lines);
    const std::string prefix = members_prefix(path);
    for (std::uint64_t i = 0; i < lines && !in.failed(); ++i) {
      const std::string_view member = in.text();
      const std::string_view key = in.text();
      findings.lines.push_back({prefix + std::string(member), std::string(key)});
    }
  }
  return in.done();
}

// The outcome's bytes; false when it is not one to keep.
bool encode_outcome(std::string& out, const FileOutcome& outcome,
                    std::int64_t size, const ArchiveLimits* archives,
                    const std::string& path, const ArchiveFindings* findings) {
  switch (outcome.status) {
    case FileStatus::kSkipped:
      out += static_cast<char>(kSkippedFile);
      break;
    case FileStatus::kAdmitted:
      put_key(out, outcome.key, size);
      break;
    default:
      return false;
  }
  if (!archives) return true;
  // A member that could not be read may read next time.
  if (findings && !findings->unreadable.empty()) return false;
  put_varint(out, static_cast<std::uint64_t>(archives->max_depth));
  put_varint(out, archives->max_unpacked);
  put_varint(out, archives->max_members);
  put_varint(out, archives->max_ratio);
  put_varint(out, findings ? findings->members : 0);
  const std::size_t lines = findings ? findings->lines.size() : 0;
  put_varint(out, lines);
  // Members are kept by their names inside the archive: the same file may
  // be met under another name.
  const std::string prefix = members_prefix(path);
  for (std::size_t i = 0; i < lines; ++i) {
    const SignatureLine& line = findings->lines[i];
    if (!line.left.starts_with(prefix)) return false;
    put_text(out, std::string_view(line.left).substr(prefix.size()));
    put_text(out, line.key);
  }
  return true;
}

std::uint64_t mix(std::uint64_t h, std::uint64_t v) {
  h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
  return h * 0xFF51AFD7ED558CCDull;
}

std::uint64_t hash_of(const FileIdentity& identity, bool archives) {
  std::uint64_t h = mix(0, identity.volume);
  h = mix(h, identity.index);
  h = mix(h, identity.index_high);
  h = mix(h, archives);
  return h ^ (h >> 29);
}

}  // namespace

std::string KeyCache::header() {
  return "VarniskII key cache\nformat " + std::to_string(kFormat) +
         "\nprogram " VARNISKII_VERSION "\nkey " +
         std::to_string(kKeyDefinition) + "\n\n";
}

KeyCache::KeyCache(std::int64_t scan_start)
    : scan_start_(scan_start),
      today_(static_cast<std::uint16_t>(
          std::clamp<std::int64_t>(stamp_day(scan_start), 0, 0xFFFF))) {}

KeyCache::~KeyCache() = default;

std::int64_t KeyCache::find_slot(const FileIdentity& identity,
                                 bool archives) const {
  if (slots_.empty()) return -1;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = hash_of(identity, archives) & mask;; i = (i + 1) & mask) {
    const std::uint32_t slot = slots_[i];
    if (slot == 0) return -static_cast<std::int64_t>(i) - 2;
    const Entry& entry = entries_[slot - 1];
    if (entry.identity == identity && entry.archives == archives)
      return static_cast<std::int64_t>(i);
  }
}

std::int64_t KeyCache::find_entry(const FileIdentity& identity,
                                  bool archives) const {
  for (const std::size_t e : {last_found_, last_found_ + 1}) {
    if (e < entries_.size() && entries_[e].identity == identity &&
        entries_[e].archives == archives) {
      last_found_ = e;
      return static_cast<std::int64_t>(e);
    }
  }
  const std::int64_t at = find_slot(identity, archives);
  if (at < 0) return -1;
  last_found_ = slots_[static_cast<std::size_t>(at)] - 1;
  return static_cast<std::int64_t>(last_found_);
}

void KeyCache::grow() {
  std::vector<std::uint32_t> slots(std::max<std::size_t>(1024, slots_.size() * 2));
  slots_.swap(slots);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t e = 0; e < entries_.size(); ++e) {
    std::size_t i = hash_of(entries_[e].identity, entries_[e].archives) & mask;
    while (slots_[i] != 0) i = (i + 1) & mask;
    slots_[i] = static_cast<std::uint32_t>(e + 1);
  }
}

void KeyCache::put(const Entry& entry, const std::string& outcome) {
  // The table of outcomes is addressed with 32 bits: past that, the
  // scan goes on without keeping more.
  if (outcomes_.size() + outcome.size() > 0xFFFFFFFFu) return;
  Entry stored = entry;
  stored.outcome_at = static_cast<std::uint32_t>(outcomes_.size());
  stored.outcome_size = static_cast<std::uint32_t>(outcome.size());
  outcomes_ += outcome;
  std::int64_t at = find_slot(entry.identity, entry.archives);
  if (at >= 0) {
    entries_[slots_[static_cast<std::size_t>(at)] - 1] = stored;
    return;
  }
  // Half full at most keeps probes short.
  if ((entries_.size() + 1) * 2 > slots_.size()) {
    grow();
    at = find_slot(entry.identity, entry.archives);
  }
  entries_.push_back(stored);
  slots_[static_cast<std::size_t>(-at - 2)] =
      static_cast<std::uint32_t>(entries_.size());
}

bool KeyCache::load(const std::string& bytes, std::size_t* good_bytes) {
  const std::string head = header();
  if (good_bytes) *good_bytes = 0;
  if (!std::string_view(bytes).starts_with(head)) return bytes.empty();
  // Room for every record at once: grown by doubling, the table would
  // hold up to twice what it needs while the scan runs.
  std::size_t records = 0;
  for (Reader count(std::string_view(bytes).substr(head.size()));
       !count.rest().empty(); ++records) {
    const std::uint64_t size = count.varint();
    if (count.failed() || size + 4 > count.rest().size()) break;
    Reader next(count.rest().substr(size + 4));
    count = next;
  }
  entries_.reserve(entries_.size() + records);
  if (slots_.size() < (entries_.size() + records) * 2) {
    std::size_t slots = 1024;
    while (slots < (entries_.size() + records) * 2) slots *= 2;
    slots_.assign(slots / 2, 0);
    grow();
  }
  outcomes_.reserve(outcomes_.size() + bytes.size() / 2);
  Reader in(std::string_view(bytes).substr(head.size()));
  std::size_t good = head.size();
  while (!in.rest().empty()) {
    const std::uint64_t size = in.varint();
    if (in.failed() || size > kLargestRecord || size + 4 > in.rest().size())
      break;
    const std::string_view record = in.rest().substr(0, size);
    Reader skip(in.rest().substr(size));
    const std::uint32_t crc = skip.u32();
    if (crc != crc_of(record)) break;
    Reader r(record);
    Entry entry;
    const std::uint8_t flags = r.byte();
    entry.archives = (flags & 1) != 0;
    entry.identity.volume = r.varint();
    entry.identity.index = r.varint();
    entry.identity.index_high = r.varint();
    entry.size = static_cast<std::int64_t>(r.varint());
    entry.mtime = unzigzag(r.varint());
    entry.ctime = entry.mtime + unzigzag(r.varint());
    entry.day = static_cast<std::uint16_t>(r.varint());
    if (r.failed() || (flags & ~1u) != 0) break;
    put(entry, std::string(r.rest()));
    ++records_read_;
    // Past the record and its checksum.
    Reader next(in.rest().substr(size + 4));
    in = next;
    good = bytes.size() - in.rest().size();
  }
  if (good_bytes) *good_bytes = good;
  return good == bytes.size();
}

bool KeyCache::find(const FileStamps& stamps, const ArchiveLimits* archives,
                    const std::string& path, FileOutcome& outcome,
                    ArchiveFindings& findings) {
  if (!stamps.trusted) return false;
  const std::int64_t at = find_entry(stamps.identity, archives != nullptr);
  if (at < 0) return false;
  Entry& entry = entries_[static_cast<std::size_t>(at)];
  if (entry.size != stamps.size || entry.mtime != stamps.mtime ||
      entry.ctime != stamps.ctime)
    return false;
  const std::string_view bytes =
      std::string_view(outcomes_).substr(entry.outcome_at, entry.outcome_size);
  if (!decode_outcome(bytes, entry.size, archives, path, outcome, findings))
    return false;
  if (today_ - entry.day >= kCacheRefreshDays) {
    entry.day = today_;
    entry.changed = true;
  }
  return true;
}

void KeyCache::record(const FileStamps& stamps, const ArchiveLimits* archives,
                      const std::string& path, const FileOutcome& outcome,
                      const ArchiveFindings* findings) {
  if (!stamps.trusted || !stamps.identity.known()) return;
  // Changed within a tick of the moment the scan began: a change after
  // the file was read could leave the same stamps.
  const std::int64_t settled = scan_start_ - kStampGranularity;
  if (stamps.mtime >= settled || stamps.ctime >= settled) return;
  std::string bytes;
  if (!encode_outcome(bytes, outcome, stamps.size, archives, path, findings))
    return;
  Entry entry;
  entry.identity = stamps.identity;
  entry.size = stamps.size;
  entry.mtime = stamps.mtime;
  entry.ctime = stamps.ctime;
  entry.day = today_;
  entry.archives = archives != nullptr;
  entry.changed = true;
  put(entry, bytes);
}

void KeyCache::append_record(std::string& out, const Entry& entry,
                             std::string& payload) const {
  payload.clear();
  payload += static_cast<char>(entry.archives ? 1 : 0);
  put_varint(payload, entry.identity.volume);
  put_varint(payload, entry.identity.index);
  put_varint(payload, entry.identity.index_high);
  put_varint(payload, static_cast<std::uint64_t>(entry.size));
  put_varint(payload, zigzag(entry.mtime));
  put_varint(payload, zigzag(entry.ctime - entry.mtime));
  put_varint(payload, entry.day);
  payload.append(outcomes_, entry.outcome_at, entry.outcome_size);
  put_varint(out, payload.size());
  out += payload;
  put_u32(out, crc_of(payload));
}

template <typename Keep>
std::string KeyCache::records(std::string out, Keep keep) const {
  // Sized before the first record: grown by doubling, a first scan's
  // megabytes would be copied and their pages faulted in again each time.
  std::size_t bytes = out.size();
  for (const Entry& entry : entries_)
    if (keep(entry)) bytes += entry.outcome_size + 80;
  out.reserve(bytes);
  std::string payload;
  for (const Entry& entry : entries_)
    if (keep(entry)) append_record(out, entry, payload);
  return out;
}

std::string KeyCache::changed_records() const {
  return records({}, [](const Entry& entry) { return entry.changed; });
}

std::string KeyCache::compacted() const {
  return records(header(), [this](const Entry& entry) {
    return today_ - entry.day <= kCacheKeepDays;
  });
}

bool KeyCache::wants_compaction() const {
  std::uint64_t changed = 0, old = 0;
  for (const Entry& entry : entries_) {
    changed += entry.changed;
    old += today_ - entry.day > kCacheKeepDays;
  }
  const std::uint64_t records = records_read_ + changed;
  return records > 2 * entries_.size() + 1024 ||
         old * 4 > entries_.size() + 1024;
}

void KeyCache::carry_changes_to(KeyCache& fresher) const {
  for (const Entry& entry : entries_) {
    if (!entry.changed) continue;
    fresher.put(entry, outcomes_.substr(entry.outcome_at, entry.outcome_size));
  }
}

}  // namespace varniskii
