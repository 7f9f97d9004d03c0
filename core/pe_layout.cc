/*
 * Works out two extents of a PE file from its first bytes: how far a header probe would read, and
 * where the section data end. They place the section table differently: probe_reads_past puts it
 * right after the 248-byte header block, as the probe does, while sections_end goes by the
 * optional header size the file states.
 */
#include "core/pe_layout.h"

#include <algorithm>
#include <array>

#include "core/byte_source.h"
#include "core/le.h"

namespace varniskii {

namespace {
constexpr std::size_t kMostTableRead = 4096;
}  // namespace

std::uint64_t header_block_offset(std::int32_t e_lfanew) {
  return e_lfanew < 0 ? kPositionAfterLfanew
                      : static_cast<std::uint64_t>(e_lfanew);
}

bool probe_reads_past(std::span<const std::uint8_t> head) {
  if (head.size() < kPositionAfterLfanew || le16(head.data()) != kMzWord)
    return false;
  const std::uint64_t base = header_block_offset(
      static_cast<std::int32_t>(le32(head.data() + kLfanewOffset)));
  // With e_lfanew 128 and 3 sections the block ends at 376 and the table at 496, so a head of 495
  // bytes is too short.
  const std::uint64_t block_end = base + kHeaderBlockSize;
  if (block_end > head.size()) return true;
  const std::uint64_t sections =
      le16(head.data() + base + kNumberOfSectionsOffset);
  return block_end + sections * kSectionEntrySize > head.size();
}

std::uint64_t sections_end(ByteSource& source,
                           std::span<const std::uint8_t> head) {
  if (head.size() < kPositionAfterLfanew) return 0;
  // Unsigned here: a negative e_lfanew names no header the loader reads.
  const std::uint64_t lfanew = le32(head.data() + kLfanewOffset);
  // These 24 bytes also cover the section count and optional header size read below.
  if (lfanew + kOptionalHeaderOffset > head.size() ||
      le32(head.data() + lfanew) != kPeSignature)
    return 0;
  const unsigned sections = le16(head.data() + lfanew + kNumberOfSectionsOffset);
  const std::uint64_t table =
      lfanew + kOptionalHeaderOffset +
      le16(head.data() + lfanew + kSizeOfOptionalHeaderOffset);
  const std::uint64_t table_size = std::uint64_t{sections} * kSectionEntrySize;
  std::array<std::uint8_t, kMostTableRead> buffer;
  std::span<const std::uint8_t> entries;
  if (table + table_size <= head.size()) {
    entries = head.subspan(table, table_size);
  } else if (table_size <= kMostTableRead) {
    const std::int64_t n = source.read_at(buffer.data(), table_size, table);
    entries = std::span(buffer.data(), n > 0 ? static_cast<std::size_t>(n) : 0);
  }
  std::uint64_t end = 0;
  // Only whole entries count, so a short read drops a cut-off last one; a failed read or an
  // oversized table leaves none, and the result is 0.
  for (std::size_t i = 0; i + kSectionEntrySize <= entries.size();
       i += kSectionEntrySize) {
    const std::uint8_t* entry = entries.data() + i;
    // Summed in 64 bits, as two 32-bit fields can exceed 32 bits together.
    end = std::max<std::uint64_t>(
        end, std::uint64_t{le32(entry + kPointerToRawDataOffset)} +
                 le32(entry + kSizeOfRawDataOffset));
  }
  return end;
}

}  // namespace varniskii
