#include "core/key_cache.h"

#include <algorithm>
#include <charconv>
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

// A record's leading fields, built without allocating: at most a flag
// byte and seven varints of ten bytes.
struct Fields {
  char bytes[80];
  std::size_t size = 0;
  void byte(std::uint8_t value) { bytes[size++] = static_cast<char>(value); }
  void varint(std::uint64_t value) {
    while (value >= 0x80) {
      byte(static_cast<std::uint8_t>((value & 0x7F) | 0x80));
      value >>= 7;
    }
    byte(static_cast<std::uint8_t>(value));
  }
};

void put_varint(std::string& out, std::uint64_t value) {
  Fields field;
  field.varint(value);
  out.append(field.bytes, field.size);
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
    // Most fields are a byte or two, and nearly every one is read with
    // ten bytes to spare: no bound to check per byte.
    if (bytes_.size() - at_ >= 10) {
      const char* p = bytes_.data() + at_;
      std::uint64_t value = 0;
      for (int i = 0; i < 10; ++i) {
        const auto byte = static_cast<std::uint8_t>(p[i]);
        value |= std::uint64_t{byte & 0x7Fu} << (7 * i);
        if ((byte & 0x80) == 0) {
          at_ += static_cast<std::size_t>(i) + 1;
          return value;
        }
      }
      at_ += 10;
      failed_ = true;
      return 0;
    }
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

// The size field's digits and the checksum's eight hex digits: how a key
// of the usual shape ends. Built in place, as it is per file.
struct KeyEnd {
  char text[11 + 8];  // "-2147483648" at the longest
  std::size_t digits = 0;
  std::size_t size = 0;
  KeyEnd(std::int64_t file_size, std::uint32_t crc) {
    digits = static_cast<std::size_t>(
        std::to_chars(text, text + 11, size_field(file_size)).ptr - text);
    static const char kDigits[] = "0123456789ABCDEF";
    for (int i = 7; i >= 0; --i, crc >>= 4) text[digits + i] = kDigits[crc & 0xF];
    size = digits + 8;
  }
  std::string_view size_text() const { return {text, digits}; }
  std::string_view whole() const { return {text, size}; }
};

// A file's key is stored without the size field and as a binary checksum
// when the file's size gives them back exactly; else as it is.
void put_key(std::string& out, const std::string& key, std::int64_t size) {
  std::uint32_t crc;
  if (checksum_of(key, crc)) {
    const KeyEnd end(size, 0);
    const std::string_view size_text = end.size_text();
    const std::string_view digits =
        std::string_view(key).substr(0, key.size() - 8);
    // checksum_of took only uppercase hex, which KeyEnd gives back as it
    // was.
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
      const std::string_view digits = in.text();
      const KeyEnd end(size, in.u32());
      std::string key;
      key.reserve(digits.size() + end.size);
      key.append(digits).append(end.whole());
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

// Records are addressed by 32-bit offsets, stored plus one.
constexpr std::uint64_t kLargestOffset = 0xFFFFFFFEu;
// The size of a block of this scan's records.
constexpr std::size_t kBlockBytes = std::size_t{2} << 20;

// The flags byte: the outcome is one with archives looked into.
constexpr std::uint8_t kArchivesFlag = 1;

// A record's fields, read from its bytes.
struct Record {
  std::uint8_t flags = 0;
  FileIdentity identity;
  bool archives = false;
  std::int64_t size = 0;
  std::int64_t mtime = 0;
  std::int64_t ctime = 0;
  std::int64_t day = 0;
  std::string_view outcome;
};

// The length (size, payload and checksum) of the whole record bytes begin
// with, or 0 when they begin with none; checked: its checksum holds too.
std::size_t record_length(std::string_view bytes, bool checked) {
  Reader in(bytes);
  const std::uint64_t size = in.varint();
  if (in.failed() || size > kLargestRecord || size + 4 > in.rest().size())
    return 0;
  if (checked) {
    Reader tail(in.rest().substr(size));
    if (tail.u32() != crc_of(in.rest().substr(0, size))) return 0;
  }
  return in.at() + size + 4;
}

// The fields of the whole record bytes begin with; false when they are
// not a record's.
bool read_record(std::string_view bytes, Record& out) {
  Reader in(bytes);
  const std::uint64_t size = in.varint();
  Reader r(in.rest().substr(0, size));
  out.flags = r.byte();
  out.archives = (out.flags & kArchivesFlag) != 0;
  out.identity.volume = r.varint();
  out.identity.index = r.varint();
  out.identity.index_high = r.varint();
  out.size = static_cast<std::int64_t>(r.varint());
  out.mtime = unzigzag(r.varint());
  out.ctime = out.mtime + unzigzag(r.varint());
  out.day = static_cast<std::uint16_t>(r.varint());
  out.outcome = r.rest();
  return !in.failed() && !r.failed();
}

// Whether the whole record bytes begin with holds what read_record reads
// (a flags byte with no bit but those a file holds, then seven whole
// varints), told without decoding them: a load checks every record.
bool fields_sound(std::string_view bytes) {
  Reader in(bytes);
  const std::uint64_t size = in.varint();
  const std::string_view fields = in.rest().substr(0, size);
  if (fields.empty() ||
      (static_cast<std::uint8_t>(fields[0]) & ~kArchivesFlag) != 0)
    return false;
  std::size_t at = 1;
  for (int field = 0; field < 7; ++field) {
    // A varint is at most ten bytes, as Reader::varint reads it.
    const std::size_t end = std::min(fields.size(), at + 10);
    while (at < end && (static_cast<std::uint8_t>(fields[at]) & 0x80) != 0) ++at;
    if (at == end) return false;
    ++at;
  }
  return true;
}

// The file the record bytes begin with, and whether its outcome looked
// into archives; read no further than that. failed: the bytes end first.
FileIdentity identity_of(std::string_view bytes, bool& archives,
                         bool& failed) {
  Reader in(bytes);
  in.varint();
  archives = (in.byte() & kArchivesFlag) != 0;
  FileIdentity identity;
  identity.volume = in.varint();
  identity.index = in.varint();
  identity.index_high = in.varint();
  failed = in.failed();
  return identity;
}

// Whether the record bytes begin with is the file's.
bool same_file(std::string_view bytes, const FileIdentity& identity,
               bool archives) {
  bool its_archives, failed;
  return identity_of(bytes, its_archives, failed) == identity &&
         its_archives == archives && !failed;
}

// The hash of the file the record bytes begin with.
std::uint32_t record_hash(std::string_view bytes) {
  bool archives, failed;
  const FileIdentity identity = identity_of(bytes, archives, failed);
  return static_cast<std::uint32_t>(hash_of(identity, archives));
}

}  // namespace

std::string KeyCache::header() {
  return "VarniskII key cache\nformat " + std::to_string(kFormat) +
         "\nprogram " VARNISKII_VERSION "\nkey " +
         std::to_string(kKeyDefinition) + "\n\n";
}

KeyCache::KeyCache(std::int64_t scan_start)
    : scan_start_(scan_start),
      header_size_(header().size()),
      today_(static_cast<std::uint16_t>(
          std::clamp<std::int64_t>(stamp_day(scan_start), 0, 0xFFFF))) {}

KeyCache::~KeyCache() = default;

template <typename F>
void KeyCache::each_record(std::string_view bytes, std::uint32_t base, F f) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::size_t length = record_length(bytes.substr(at), false);
    if (length == 0) return;
    f(static_cast<std::uint32_t>(base + at), bytes.substr(at, length));
    at += length;
  }
}

template <typename F>
void KeyCache::each_added(std::uint64_t from, F f) const {
  for (std::size_t b = 0; b < added_.size(); ++b) {
    const std::uint64_t start = added_starts_[b];
    if (start + added_[b].used <= from) continue;
    const std::uint64_t skip = from > start ? from - start : 0;
    each_record(added_[b].view().substr(skip),
                static_cast<std::uint32_t>(loaded_.size() + start + skip), f);
  }
}

std::string_view KeyCache::record_at(std::uint32_t offset) const {
  if (offset < loaded_.size()) return loaded_.view().substr(offset);
  const std::uint64_t at = offset - loaded_.size();
  // The last block that starts at or before it.
  const std::size_t block = static_cast<std::size_t>(
      std::upper_bound(added_starts_.begin(), added_starts_.end(), at) -
      added_starts_.begin() - 1);
  return added_[block].view().substr(at - added_starts_[block]);
}

char* KeyCache::room_for(std::size_t size) {
  if (added_.empty() || added_.back().capacity() - added_.back().used < size) {
    added_starts_.push_back(added_size_);
    const std::size_t bytes = std::max(kBlockBytes, size);
    added_.push_back(Block{ZeroedWords((bytes + 7) / 8)});
  }
  Block& block = added_.back();
  char* at = block.bytes() + block.used;
  block.used += size;
  added_size_ += size;
  return at;
}

std::vector<std::string_view> KeyCache::changed_blocks() const {
  std::vector<std::string_view> blocks;
  for (const Block& block : added_) blocks.push_back(block.view());
  return blocks;
}

std::int64_t KeyCache::find_slot(const FileIdentity& identity,
                                 bool archives) const {
  if (slots_.empty()) return -1;
  const std::uint32_t hash = static_cast<std::uint32_t>(hash_of(identity, archives));
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const std::uint64_t slot = slots_[i];
    if (slot == 0) return -static_cast<std::int64_t>(i) - 2;
    if (slot >> 32 == hash &&
        same_file(record_at(offset_in(slot)), identity, archives))
      return static_cast<std::int64_t>(i);
  }
}

std::int64_t KeyCache::guess(const FileIdentity& identity, bool archives) {
  if (loaded_.empty()) return -1;
  // find, after may_hold, asks for the same file.
  if (guessed_ == last_found_ && guessed_identity_ == identity &&
      guessed_archives_ == archives)
    return static_cast<std::int64_t>(guessed_);
  // The record after the one last found, then that one again.
  std::uint64_t candidates[2] = {header_size_, kNoRecord};
  if (last_found_ < loaded_.size()) {
    const auto last = static_cast<std::uint32_t>(last_found_);
    candidates[0] = last_found_ + record_length(record_at(last), false);
    candidates[1] = last_found_;
  }
  for (const std::uint64_t at : candidates) {
    if (at >= loaded_.size()) continue;
    const std::string_view bytes = record_at(static_cast<std::uint32_t>(at));
    // Once the index is built it knows whether a later record replaced
    // this one: an older one taken would refresh what needs no refresh.
    if (same_file(bytes, identity, archives) &&
        (!loaded_indexed_ || latest_indexed(identity, archives) == at)) {
      last_found_ = guessed_ = at;
      guessed_identity_ = identity;
      guessed_archives_ = archives;
      return static_cast<std::int64_t>(at);
    }
  }
  return -1;
}

std::uint64_t KeyCache::latest_indexed(const FileIdentity& identity,
                                       bool archives) const {
  const std::int64_t at = find_slot(identity, archives);
  return at < 0 ? kNoRecord : offset_in(slots_[static_cast<std::size_t>(at)]);
}

std::int64_t KeyCache::look_up(const FileIdentity& identity, bool archives) {
  index_all();
  const std::int64_t at = find_slot(identity, archives);
  if (at < 0) return -1;
  last_found_ = offset_in(slots_[static_cast<std::size_t>(at)]);
  return static_cast<std::int64_t>(last_found_);
}

bool KeyCache::take(std::uint32_t offset, const FileStamps& stamps,
                    const ArchiveLimits* archives, const std::string& path,
                    FileOutcome& outcome, ArchiveFindings& findings) {
  Record r;
  read_record(record_at(offset), r);
  if (r.size != stamps.size || r.mtime != stamps.mtime ||
      r.ctime != stamps.ctime ||
      !decode_outcome(r.outcome, r.size, archives, path, outcome, findings))
    return false;
  last_found_ = offset;
  if (today_ - r.day >= kCacheRefreshDays) {
    // The outcome may lie in added_, which the new record joins.
    scratch_.assign(r.outcome);
    add(stamps, r.archives, today_, scratch_);
  }
  return true;
}

void KeyCache::reserve_slots(std::size_t entries) {
  std::size_t size = std::max<std::size_t>(1024, slots_.size());
  while (size < entries * 2) size *= 2;
  if (size == slots_.size()) return;
  ZeroedWords slots(size);
  std::swap(slots_, slots);
  const std::size_t mask = slots_.size() - 1;
  for (const std::uint64_t slot : slots) {
    if (slot == 0) continue;
    std::size_t i = (slot >> 32) & mask;
    while (slots_[i] != 0) i = (i + 1) & mask;
    slots_[i] = slot;
  }
}

void KeyCache::index_all() {
  if (loaded_indexed_ && indexed_ == added_size_) return;
  // Sized once for all of them: a save may index a whole first scan.
  std::size_t records = loaded_indexed_ ? 0 : records_read_;
  each_added(indexed_, [&](std::uint32_t, std::string_view) { ++records; });
  reserve_slots(entries_ + records);
  // In a large index every slot probed is a wait for memory. The slot of
  // a record some way ahead is asked for early, so that the waits overlap;
  // records are still indexed in their order, the latest winning.
  constexpr std::size_t kAhead = 16;
  std::uint32_t ahead[kAhead];
  std::size_t seen = 0;
  const std::size_t mask = slots_.size() - 1;
  auto index_soon = [&](std::uint32_t offset, std::string_view bytes) {
    __builtin_prefetch(&slots_[record_hash(bytes) & mask]);
    if (seen >= kAhead) index(ahead[seen % kAhead]);
    ahead[seen++ % kAhead] = offset;
  };
  if (!loaded_indexed_ && !loaded_.empty())
    each_record(loaded_.view().substr(header_size_),
                static_cast<std::uint32_t>(header_size_), index_soon);
  loaded_indexed_ = true;
  each_added(indexed_, index_soon);
  for (std::size_t i = seen > kAhead ? seen - kAhead : 0; i < seen; ++i)
    index(ahead[i % kAhead]);
  indexed_ = added_size_;
}

void KeyCache::index(std::uint32_t offset) {
  Record r;
  read_record(record_at(offset), r);
  old_ += is_old(r.day);
  std::int64_t at = find_slot(r.identity, r.archives);
  if (at >= 0) {
    std::uint64_t& slot = slots_[static_cast<std::size_t>(at)];
    Record before;
    read_record(record_at(offset_in(slot)), before);
    old_ -= is_old(before.day);
    guessed_ = kNoRecord;
    slot = (slot >> 32 << 32) | (std::uint64_t{offset} + 1);
    return;
  }
  // Half full at most keeps probes short.
  if ((entries_ + 1) * 2 > slots_.size()) {
    reserve_slots(entries_ + 1);
    at = find_slot(r.identity, r.archives);
  }
  const std::uint32_t hash =
      static_cast<std::uint32_t>(hash_of(r.identity, r.archives));
  slots_[static_cast<std::size_t>(-at - 2)] =
      std::uint64_t{hash} << 32 | (std::uint64_t{offset} + 1);
  ++entries_;
}

void KeyCache::add(const FileStamps& stamps, bool archives, std::uint16_t day,
                   std::string_view outcome) {
  Fields fields;
  fields.byte(archives ? kArchivesFlag : 0);
  fields.varint(stamps.identity.volume);
  fields.varint(stamps.identity.index);
  fields.varint(stamps.identity.index_high);
  fields.varint(static_cast<std::uint64_t>(stamps.size));
  fields.varint(zigzag(stamps.mtime));
  fields.varint(zigzag(stamps.ctime - stamps.mtime));
  fields.varint(day);
  Fields size;
  size.varint(fields.size + outcome.size());
  const std::size_t whole = size.size + fields.size + outcome.size() + 4;
  // Past 32 bits of offsets the scan goes on without keeping more.
  if (loaded_.size() + added_size_ + whole > kLargestOffset) return;
  char* at = room_for(whole);
  std::memcpy(at, size.bytes, size.size);
  at += size.size;
  char* checked = at;
  std::memcpy(at, fields.bytes, fields.size);
  at += fields.size;
  if (!outcome.empty()) std::memcpy(at, outcome.data(), outcome.size());
  at += outcome.size();
  const std::uint32_t crc =
      ~crc_add(0xFFFFFFFFu, reinterpret_cast<const std::uint8_t*>(checked),
               static_cast<std::size_t>(at - checked));
  for (int i = 0; i < 4; ++i) at[i] = static_cast<char>(crc >> (8 * i));
  ++records_added_;
}

bool KeyCache::load(FileBytes bytes, std::size_t* good_bytes) {
  const std::string head = header();
  if (good_bytes) *good_bytes = 0;
  if (!bytes.view().starts_with(head)) return bytes.empty();
  // The whole records whose checksums hold and whose fields parse; the
  // first that does not ends the sound part. They are indexed only when a
  // look-up needs it: an unchanged tree's rescan finds every file at the
  // record after the one before.
  std::string_view rest = bytes.view().substr(head.size());
  while (!rest.empty()) {
    const std::size_t length = record_length(rest, true);
    if (length == 0 || bytes.size() - rest.size() + length > kLargestOffset ||
        !fields_sound(rest.substr(0, length)))
      break;
    rest.remove_prefix(length);
    ++records_read_;
  }
  const bool whole = rest.empty();
  bytes.keep(bytes.size() - rest.size());
  loaded_ = std::move(bytes);
  if (good_bytes) *good_bytes = loaded_.size();
  return whole;
}

bool KeyCache::find(const FileStamps& stamps, const ArchiveLimits* archives,
                    const std::string& path, FileOutcome& outcome,
                    ArchiveFindings& findings) {
  if (!stamps.trusted) return false;
  const bool with = archives != nullptr;
  // The record the walk's order suggests holds these very stamps, or the
  // index has the file's latest record.
  const std::int64_t guessed = guess(stamps.identity, with);
  if (guessed >= 0 && take(static_cast<std::uint32_t>(guessed), stamps,
                           archives, path, outcome, findings))
    return true;
  const std::int64_t latest = look_up(stamps.identity, with);
  return latest >= 0 && latest != guessed &&
         take(static_cast<std::uint32_t>(latest), stamps, archives, path,
              outcome, findings);
}

void KeyCache::record(const FileStamps& stamps, const ArchiveLimits* archives,
                      const std::string& path, const FileOutcome& outcome,
                      const ArchiveFindings* findings) {
  if (!stamps.trusted || !stamps.identity.known()) return;
  // Changed within a tick of the moment the scan began: a change after
  // the file was read could leave the same stamps.
  const std::int64_t settled = scan_start_ - kStampGranularity;
  if (stamps.mtime >= settled || stamps.ctime >= settled) return;
  scratch_.clear();
  if (!encode_outcome(scratch_, outcome, stamps.size, archives, path, findings))
    return;
  add(stamps, archives != nullptr, today_, scratch_);
}

std::string KeyCache::changed_records() const {
  std::string out;
  out.reserve(added_size_);
  for (const Block& block : added_) out += block.view();
  return out;
}

std::string KeyCache::compacted() {
  index_all();
  std::string out = header();
  out.reserve(out.size() + loaded_.size() + added_size_);
  // The latest record of each file, in the order they were written.
  auto keep = [&](std::uint32_t offset, std::string_view bytes) {
    Record r;
    read_record(bytes, r);
    if (!is_old(r.day) && look_up(r.identity, r.archives) == offset)
      out += bytes;
  };
  const std::size_t first = loaded_.empty() ? 0 : header_size_;
  each_record(loaded_.view().substr(first),
              static_cast<std::uint32_t>(first), keep);
  each_added(0, keep);
  return out;
}

bool KeyCache::wants_compaction() {
  // Nothing was loaded: no entry is old, and only a second name of a file
  // (a hard link) can have added a record twice. The save appends without
  // indexing a whole first scan.
  if (records_read_ == 0) return false;
  index_all();
  const std::uint64_t records = records_read_ + records_added_;
  return records > 2 * entries_ + 1024 || old_ * 4 > entries_ + 1024;
}

void KeyCache::carry_changes_to(KeyCache& fresher) const {
  each_added(0, [&fresher](std::uint32_t, std::string_view bytes) {
    if (fresher.loaded_.size() + fresher.added_size_ + bytes.size() >
        kLargestOffset)
      return;
    std::memcpy(fresher.room_for(bytes.size()), bytes.data(), bytes.size());
    ++fresher.records_added_;
  });
}

}  // namespace varniskii
