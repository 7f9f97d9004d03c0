// Where things lie in a PE file, in one place: the field offsets the
// header probe reads, whether a probe of a file's first bytes would read
// past them, and where the sections' data end (where self-extractors
// append their archive). Offsets in the header block count from its start,
// the "PE\0\0" signature.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace varniskii {

class ByteSource;

inline constexpr std::uint16_t kMzWord = 0x5A4D;          // "MZ"
inline constexpr std::uint32_t kPeSignature = 0x00004550;  // "PE\0\0"
inline constexpr std::size_t kLfanewOffset = 60;
inline constexpr std::uint64_t kPositionAfterLfanew = 64;
// The signature, the file header and the optional header as the probe
// reads them: always 248 bytes, whatever the file header says.
inline constexpr std::size_t kHeaderBlockSize = 248;
inline constexpr std::size_t kNumberOfSectionsOffset = 6;
inline constexpr std::size_t kSizeOfOptionalHeaderOffset = 20;
inline constexpr std::size_t kOptionalHeaderOffset = 24;
inline constexpr std::size_t kEntryPointOffset = 40;
inline constexpr std::size_t kSectionEntrySize = 40;
inline constexpr std::size_t kVirtualSizeOffset = 8;
inline constexpr std::size_t kVirtualAddressOffset = 12;
inline constexpr std::size_t kSizeOfRawDataOffset = 16;
inline constexpr std::size_t kPointerToRawDataOffset = 20;

// Where the probe reads the header block: at e_lfanew, or, for a negative
// one that cannot be moved to, where the e_lfanew read left off.
std::uint64_t header_block_offset(std::int32_t e_lfanew);

// Whether probing a longer file that starts with head would read its
// header block or section table past head. False when head is no start of
// a PE file: under 64 bytes, or no "MZ".
bool probe_reads_past(std::span<const std::uint8_t> head);

// Where the sections' raw data end: the largest PointerToRawData +
// SizeOfRawData of the section table where the loader finds it, after the
// optional header the file header sizes. head is the file's first bytes,
// starting with "MZ"; a table past head is read from source when it is at
// most 4 KiB. 0 when the headers do not say.
std::uint64_t sections_end(ByteSource& source,
                           std::span<const std::uint8_t> head);

}  // namespace varniskii
