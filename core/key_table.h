// The first line of each distinct key, in 24 bytes a key: the table keeps
// a 64-bit hash of the key, not the key, and a 32-bit hash of the name
// that line gives. Open addressing, grown to stay at most 3/4 full.
// For a checker, not for matching: two keys of equal hash count as one.
#pragma once

#include <cstdint>
#include <string_view>
#include <cstddef>

namespace varniskii {

class KeyTable {
 public:
  struct First {
    std::uint64_t line;       // 0: the key was new, and is now recorded
    bool same_name;           // when not new: the first line's name is this one
  };

  static std::uint64_t key_hash(std::string_view key);
  static std::uint32_t name_hash(std::string_view name);

  // Starts loading the slot of a key about to be added: the table is far
  // larger than the caches, so a caller that knows its next keys early
  // hides most of the wait.
  void prefetch(std::uint64_t key_hash) const;

  // Records the key at line (1 or more) unless an earlier line gave it.
  First add(std::uint64_t key_hash, std::uint32_t name_hash, std::uint64_t line);

  // Makes room for keys keys at once, saving the growth steps on the way.
  void reserve(std::uint64_t keys);

  std::uint64_t size() const { return used_; }

 private:
  struct Entry {
    std::uint64_t key_hash;
    std::uint64_t line;  // 0: empty slot
    std::uint32_t name_hash;
  };
  // Zeroed slots in memory of their own, asked to be backed by huge
  // pages: a table this large misses the TLB on nearly every lookup.
  class Slots {
   public:
    explicit Slots(std::size_t count);
    ~Slots();
    Slots(Slots&& other) noexcept;
    Slots& operator=(Slots&& other) noexcept;
    Entry& operator[](std::size_t i) const { return data_[i]; }
    std::size_t size() const { return size_; }

   private:
    Entry* data_;
    std::size_t size_;
  };
  void grow();
  void rehash(std::size_t size);

  Slots slots_ = Slots(1 << 12);
  std::uint64_t used_ = 0;
};

}  // namespace varniskii
