// The entry checksum: CRC-32 of up to 8192 bytes starting at the entry
// offset, as eight uppercase hex digits. Nothing is read when the offset
// is at or past the end of the file (or negative): "00000000". A read
// error is no short read: it is reported, and a key never carries a
// checksum of bytes that could not be read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace varniskii {

inline constexpr std::size_t kEntryCrcBytes = 8192;
using CrcBuffer = std::array<std::uint8_t, kEntryCrcBytes>;

// How many bytes the checksum reads at entry_offset in a file of
// file_size: up to kEntryCrcBytes, none when the offset lies outside.
std::size_t entry_region_length(std::int64_t entry_offset,
                                std::int64_t file_size);

// Eight uppercase hex digits, zero-padded.
std::string crc_text(std::uint32_t value);

class ByteSource;

// Checksum of a file's bytes whose size is known: 0 with text set, or the
// errno of a read error with text unchanged. buffer is scratch space.
int entry_crc(ByteSource& source, std::int64_t entry_offset,
              std::int64_t file_size, CrcBuffer& buffer, std::string& text);

}  // namespace varniskii
