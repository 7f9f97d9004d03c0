/*
 * Turns the bytes at an entry offset into checksum text: offset and file size bound the region,
 * one read fills the caller's buffer, and the CRC of what arrived is formatted as hex.
 */
#include "core/entry_crc.h"

#include <algorithm>
#include <cerrno>

#include "core/byte_source.h"
#include "core/crc32.h"
#include "core/file_io.h"

namespace varniskii {

namespace {
constexpr char kEmptyText[] = "00000000";
}  // namespace

std::size_t entry_region_length(std::int64_t entry_offset,
                                std::int64_t file_size) {
  if (entry_offset < 0 || entry_offset >= file_size) return 0;
  // With 10000 bytes and offset 9000, 1000 remain, so 1000 are wanted, not 8192.
  return static_cast<std::size_t>(
      std::min<std::int64_t>(kEntryCrcBytes, file_size - entry_offset));
}

std::string crc_text(std::uint32_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text(8, '0');
  // The low four bits fill the last place first: 0x1A gives 0000001A.
  for (int i = 7; i >= 0; --i, value >>= 4) text[i] = kDigits[value & 0xF];
  return text;
}

int entry_crc(ByteSource& source, std::int64_t entry_offset,
              std::int64_t file_size, CrcBuffer& buffer, std::string& text) {
  const std::size_t want = entry_region_length(entry_offset, file_size);
  if (want == 0) {
    text = kEmptyText;
    return 0;
  }
  const std::int64_t got = source.read_at(
      buffer.data(), want, static_cast<std::uint64_t>(entry_offset));
  // An errno of 0 becomes EIO, since returning 0 would report success.
  if (got < 0) return errno != 0 ? errno : EIO;
  text = crc_text(~crc_add(0xFFFFFFFFu, buffer.data(),
                           static_cast<std::size_t>(got)));
  return 0;
}

}  // namespace varniskii
