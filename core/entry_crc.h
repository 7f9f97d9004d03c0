// The entry checksum: CRC-32 of up to 8192 bytes starting at the entry
// offset, as eight uppercase hex digits. Nothing is read when the offset
// is at or past the end of the file (or negative): "00000000". A read
// error is no short read: a key never carries a checksum of bytes that
// could not be read. Only the checksum by path, which has no other way to
// say so, answers a read error with "error000".
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/host.h"

namespace varniskii {

inline constexpr std::size_t kEntryCrcBytes = 8192;
using CrcBuffer = std::array<std::uint8_t, kEntryCrcBytes>;

// Eight uppercase hex digits, zero-padded.
std::string crc_text(std::uint32_t value);

class ByteSource;

inline constexpr char kCrcErrorText[] = "error000";

// Checksum of a file's bytes whose size is known: 0 with text set, or the
// errno of a read error with text unchanged.
int entry_crc(ByteSource& source, std::int64_t entry_offset,
              std::int64_t file_size, CrcBuffer& buffer, std::string& text);

// Checksum by path. A file that cannot be opened counts as empty; a read
// error gives "error000". Pumps the host's events once before it reads, as
// a long scan's checksum always has.
std::string entry_crc(const std::string& path, std::int32_t entry_offset,
                      Host& host);

}  // namespace varniskii
