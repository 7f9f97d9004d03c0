// The PE header probe: reads e_lfanew, the 248-byte header block at that
// offset and the section table read straight after it, and maps RVAs to
// file offsets through that table (rva_to_offset).
//
// Every quirk here is part of the signature key that stored databases
// hold, so none is "fixed": the table is read from e_lfanew + 248 whatever
// SizeOfOptionalHeader says, a negative e_lfanew leaves the read position
// at 64, zero sections take the last entry from header bytes 208..247.
// Bytes a short read did not deliver are zero; a read error is no short
// read: it ends the probe, and the file has no key.
//
// State lives in a caller-owned ProbeBuffer, so one buffer per thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/pe_layout.h"

namespace varniskii {

// Most headers and tables lie in the first page: one read covers them.
inline constexpr std::size_t kFirstPageSize = 4096;

// Scratch space for one probe at a time.
struct ProbeBuffer {
  std::array<std::uint8_t, kFirstPageSize> first_page{};
  std::vector<std::uint8_t> record;  // used when the headers lie further in
};

// What a successful probe leaves. record points into the ProbeBuffer:
// the header block followed by the declared section entries.
// Valid until the buffer is probed with again or destroyed.
struct PeHeaders {
  std::int32_t e_lfanew = 0;
  std::uint16_t sections = 0;
  const std::uint8_t* record = nullptr;
  std::int32_t entry_offset = 0;
  int read_error = 0;  // errno, when the probe ended in a read error
};

struct LastSection {
  std::int32_t offset = 0;       // rva_to_offset(VirtualAddress)
  std::int32_t size_offset = 0;  // rva_to_offset(VirtualSize), as if an RVA
};

class ByteSource;

enum class ProbeResult {
  kPe,
  kNotPe,      // "MZ" or the "PE\0\0" signature missing
  kReadError,  // the headers could not be read; headers.read_error says why
};

// Probes a file's bytes. A known file_size saves the read that would only
// find the end of a small file.
ProbeResult probe(ByteSource& source, ProbeBuffer& buffer, PeHeaders& headers,
                  std::int64_t file_size = -1);

// Maps a value through every section entry in table order; an entry that
// covers the value (as converted so far) converts it again. Unsigned
// 32-bit compares, wrapping sums, extent = SizeOfRawData.
// Requires headers from a successful probe: record already spans the table.
std::uint32_t rva_to_offset(const PeHeaders& headers, std::uint32_t value);

// The last-section values: entry sections - 1, which for zero sections is
// the 40 bytes ending the header block.
// Requires headers from a successful probe: record already spans the table.
LastSection last_section_values(const PeHeaders& headers);

}  // namespace varniskii
