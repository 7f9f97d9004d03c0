// The signature key: e_lfanew, entry offset, last-section offset,
// last-size offset and file size as signed 32-bit decimals, then the entry
// checksum, all run together with no separator. Also the per-file
// fingerprint used by the walk (with its admission rules) and newcrc, the
// key of one file by path with no admission rules.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/entry_crc.h"
#include "core/file_outcome.h"
#include "core/pe_probe.h"

namespace varniskii {

// Keys of files the walk admits never come from files under this size.
inline constexpr std::int32_t kMinimumFileSize = 300;
inline constexpr std::int32_t kMinimumEntryOffset = 3;
inline constexpr std::int32_t kMinimumBytesAtEntry = 3;

// The key of a file that is not a PE file, from newcrc.
inline constexpr std::string_view kNotPeKey = "0";

// One thread's scratch space for fingerprinting.
struct FingerprintScratch {
  ProbeBuffer probe;
  CrcBuffer crc;
};

// The size field: the low 32 bits of the size, as a signed value.
inline std::int32_t size_field(std::int64_t size) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(size));
}

std::string compose_key(std::int32_t e_lfanew, std::int32_t entry_offset,
                        const LastSection& last, std::int32_t file_size,
                        const std::string& checksum);

enum class Admission { kWalkRules, kAny };

class ByteSource;

// Everything in a key but the checksum: what the headers give.
struct KeyFields {
  std::int32_t e_lfanew = 0;
  std::int32_t entry_offset = 0;
  LastSection last;
  std::int32_t file_size = 0;
};

// The first half of fingerprint: probe and admission. A batched reader
// learns here where the entry region lies before it reads it. Admitted
// (with no key yet) when fields are filled; else skipped or unreadable.
FileOutcome key_fields(ByteSource& source, std::int64_t file_size,
                       Admission admission, ProbeBuffer& buffer,
                       KeyFields& fields);

// Fingerprints the bytes of a regular file of the given size. With kWalkRules
// the walk's admission rules apply (size at least 300, entry offset at least
// 3, at least 3 bytes at and after it). Admitted with its key; skipped when
// not a PE file or not admitted; unreadable when a read failed.
FileOutcome fingerprint(ByteSource& source, std::int64_t file_size,
                        Admission admission, FingerprintScratch& scratch);

// The key of one file by path, "0" when it is not a PE file. Returns 0, or
// the errno that kept the file from being opened or read (the key is then
// "0").
// A directory cannot be opened (EISDIR); other non-regular files are never
// opened and are not PE files.
int newcrc(const std::string& path, std::string& key);

}  // namespace varniskii
