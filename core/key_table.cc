#include "core/key_table.h"

#include <cstring>
#include <utility>

namespace varniskii {

namespace {

// The low bits pick the slot; mixing them keeps similar hashes apart.
std::size_t slot_of(std::uint64_t hash, std::size_t mask) {
  return static_cast<std::size_t>((hash * 0x9E3779B97F4A7C15ull) >> 32) & mask;
}

// The high and low halves of a 64 x 64-bit product, folded: every input
// bit reaches every output bit in one multiplication.
std::uint64_t fold_multiply(std::uint64_t a, std::uint64_t b) {
#ifdef __SIZEOF_INT128__
  const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
  return static_cast<std::uint64_t>(product) ^
         static_cast<std::uint64_t>(product >> 64);
#else
  // 32-bit targets: the same product from 32-bit halves.
  const std::uint64_t a_lo = a & 0xFFFFFFFFu, a_hi = a >> 32;
  const std::uint64_t b_lo = b & 0xFFFFFFFFu, b_hi = b >> 32;
  const std::uint64_t lo_lo = a_lo * b_lo, hi_lo = a_hi * b_lo;
  const std::uint64_t lo_hi = a_lo * b_hi, hi_hi = a_hi * b_hi;
  const std::uint64_t middle = (lo_lo >> 32) + (hi_lo & 0xFFFFFFFFu) + lo_hi;
  const std::uint64_t high = hi_hi + (hi_lo >> 32) + (middle >> 32);
  const std::uint64_t low = (middle << 32) | (lo_lo & 0xFFFFFFFFu);
  return low ^ high;
#endif
}

// Eight bytes a step; std::hash takes a byte at a time at the ends and
// showed as a tenth of a check's time.
std::uint64_t text_hash(std::string_view text, std::uint64_t salt) {
  constexpr std::uint64_t kOdd1 = 0xA0761D6478BD642Full;
  constexpr std::uint64_t kOdd2 = 0xE7037ED1A0B428DBull;
  std::uint64_t h = salt ^ (text.size() * kOdd1);
  const char* p = text.data();
  std::size_t left = text.size();
  for (; left > 8; left -= 8, p += 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    h = fold_multiply(word ^ kOdd1, h ^ kOdd2);
  }
  // The last one to eight bytes, read as the tail of an eight-byte word
  // where the text is that long, else byte by byte.
  std::uint64_t last = 0;
  if (text.size() >= 8)
    std::memcpy(&last, text.data() + text.size() - 8, 8);
  else
    for (std::size_t i = 0; i < left; ++i)
      last |= std::uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
  h = fold_multiply(last ^ kOdd1, h ^ kOdd2);
  return fold_multiply(h ^ kOdd1, kOdd2);
}

}  // namespace

std::uint64_t KeyTable::key_hash(std::string_view key) {
  return text_hash(key, 0x243F6A8885A308D3ull);
}

std::uint32_t KeyTable::name_hash(std::string_view name) {
  return static_cast<std::uint32_t>(text_hash(name, 0x13198A2E03707344ull));
}

void KeyTable::prefetch(std::uint64_t key_hash) const {
  __builtin_prefetch(&slots_[slot_of(key_hash, slots_.size() - 1)]);
}

KeyTable::First KeyTable::add(std::uint64_t key_hash, std::uint32_t name_hash,
                              std::uint64_t line) {
  if ((used_ + 1) * 4 > slots_.size() * 3) grow();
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

KeyTable::Slots::Slots(Slots&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(other.size_) {}

KeyTable::Slots& KeyTable::Slots::operator=(Slots&& other) noexcept {
  std::swap(data_, other.data_);
  std::swap(size_, other.size_);
  return *this;
}

void KeyTable::grow() { rehash(slots_.size() * 2); }

void KeyTable::reserve(std::uint64_t keys) {
  std::size_t size = slots_.size();
  while (keys * 4 > size * 3) size *= 2;
  if (size > slots_.size()) rehash(size);
}

void KeyTable::rehash(std::size_t size) {
  Slots old(size);
  std::swap(old, slots_);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t k = 0; k < old.size(); ++k) {
    const Entry& e = old[k];
    if (e.line == 0) continue;
    std::size_t i = slot_of(e.key_hash, mask);
    while (slots_[i].line != 0) i = (i + 1) & mask;
    slots_[i] = e;
  }
}

}  // namespace varniskii
