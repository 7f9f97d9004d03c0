#include "core/key_table.h"

#include <functional>

namespace varniskii {

namespace {
std::uint64_t hash_of(std::string_view text) {
  return std::hash<std::string_view>{}(text);
}

// The low bits pick the slot; mixing them keeps similar hashes apart.
std::size_t slot_of(std::uint64_t hash, std::size_t mask) {
  return static_cast<std::size_t>((hash * 0x9E3779B97F4A7C15ull) >> 32) & mask;
}
}  // namespace

KeyTable::First KeyTable::add(std::string_view key, std::string_view name,
                              std::uint32_t line) {
  if ((used_ + 1) * 4 > slots_.size() * 3) grow();
  const std::uint64_t key_hash = hash_of(key);
  const auto name_hash = static_cast<std::uint32_t>(hash_of(name));
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = slot_of(key_hash, mask);; i = (i + 1) & mask) {
    Entry& e = slots_[i];
    if (e.line == 0) {
      e = {key_hash, line, name_hash};
      ++used_;
      return {0, false};
    }
    if (e.key_hash == key_hash) return {e.line, e.name_hash == name_hash};
  }
}

void KeyTable::grow() {
  std::vector<Entry> old(slots_.size() * 2);
  old.swap(slots_);
  const std::size_t mask = slots_.size() - 1;
  for (const Entry& e : old) {
    if (e.line == 0) continue;
    std::size_t i = slot_of(e.key_hash, mask);
    while (slots_[i].line != 0) i = (i + 1) & mask;
    slots_[i] = e;
  }
}

}  // namespace varniskii
