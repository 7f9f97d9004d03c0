// The first line of each distinct key, in 16 bytes a key: the table keeps
// a 64-bit hash of the key, not the key, and a 32-bit hash of the name
// that line gives. Open addressing, grown to stay at most 3/4 full.
// For a checker, not for matching: two keys of equal hash count as one.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace varniskii {

class KeyTable {
 public:
  struct First {
    std::uint32_t line;       // 0: the key was new, and is now recorded
    bool same_name;           // when not new: the first line's name is this one
  };

  // Records key at line (1 or more) unless an earlier line gave it.
  First add(std::string_view key, std::string_view name, std::uint32_t line);

  std::uint64_t size() const { return used_; }

 private:
  struct Entry {
    std::uint64_t key_hash;
    std::uint32_t line;  // 0: empty slot
    std::uint32_t name_hash;
  };
  void grow();

  std::vector<Entry> slots_ = std::vector<Entry>(1 << 12);
  std::uint64_t used_ = 0;
};

}  // namespace varniskii
