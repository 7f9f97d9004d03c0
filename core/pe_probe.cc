/*
 * Reads a PE file's headers into the caller's ProbeBuffer and converts RVAs through its section
 * table. probe loads the first page and checks it, then load_record leaves headers.record pointing
 * at header block and table in one contiguous run, either in the page or in the buffer's vector.
 * rva_to_offset and last_section_values walk that run without bounds checks, so they depend on a
 * kPe result and an untouched buffer.
 */
#include "core/pe_probe.h"

#include <cstring>

#include "core/byte_source.h"
#include "core/le.h"

namespace varniskii {

namespace {

// Points headers.record at header block + table starting at base, reading
// from the file only what the first page does not already hold.
ProbeResult load_record(ByteSource& source, std::uint64_t base,
                        ProbeBuffer& buffer, PeHeaders& headers) {
  const std::uint64_t page = kFirstPageSize;
  const std::uint8_t* block;
  if (base + kHeaderBlockSize <= page) {
    block = buffer.first_page.data() + base;
  } else {
    buffer.record.resize(kHeaderBlockSize);
    headers.read_error =
        read_zero_filled(source, buffer.record.data(), kHeaderBlockSize, base);
    if (headers.read_error != 0) return ProbeResult::kReadError;
    block = buffer.record.data();
  }
  if (le32(block) != kPeSignature) return ProbeResult::kNotPe;

  headers.sections = le16(block + kNumberOfSectionsOffset);
  const std::uint64_t table_size =
      std::uint64_t{headers.sections} * kSectionEntrySize;
  // With base 128, 93 sections end at exactly 4096 and stay in the page; a 94th forces the copy
  // and second read below.
  if (base + kHeaderBlockSize + table_size <= page) {
    headers.record = block;
    return ProbeResult::kPe;
  }
  // When the block was read from further in, it already sits in the vector and must not be
  // assigned from itself.
  if (block != buffer.record.data()) {
    buffer.record.assign(block, block + kHeaderBlockSize);
  }
  // Growing the vector may move its storage, so block can dangle from here on; record is taken
  // from the vector afterwards.
  buffer.record.resize(kHeaderBlockSize + table_size);
  headers.read_error =
      read_zero_filled(source, buffer.record.data() + kHeaderBlockSize,
                       table_size, base + kHeaderBlockSize);
  if (headers.read_error != 0) return ProbeResult::kReadError;
  headers.record = buffer.record.data();
  return ProbeResult::kPe;
}

}  // namespace

// Any result but kPe leaves record and entry_offset as they were before the call.
ProbeResult probe(ByteSource& source, ProbeBuffer& buffer, PeHeaders& headers,
                  std::int64_t file_size) {
  headers.read_error = 0;
  const std::size_t first =
      file_size >= 0 && static_cast<std::uint64_t>(file_size) < kFirstPageSize
          ? static_cast<std::size_t>(file_size)
          : kFirstPageSize;
  headers.read_error =
      read_zero_filled(source, buffer.first_page.data(), first, 0);
  if (headers.read_error != 0) return ProbeResult::kReadError;
  // A reused buffer may still hold the previous file's bytes past first, and load_record may look
  // there.
  std::memset(buffer.first_page.data() + first, 0, kFirstPageSize - first);
  if (le16(buffer.first_page.data()) != kMzWord) return ProbeResult::kNotPe;

  headers.e_lfanew =
      static_cast<std::int32_t>(le32(buffer.first_page.data() + kLfanewOffset));
  const ProbeResult loaded = load_record(
      source, header_block_offset(headers.e_lfanew), buffer, headers);
  if (loaded != ProbeResult::kPe) return loaded;

  const std::uint32_t entry_point = le32(headers.record + kEntryPointOffset);
  headers.entry_offset =
      static_cast<std::int32_t>(rva_to_offset(headers, entry_point));
  return ProbeResult::kPe;
}

// The loop does not stop at a match. If entry 0 maps 0x1000 to 0x2000 and entry 1 maps 0x2000 to
// 0x600, 0x1010 becomes 0x2010 and then 0x610. A value no entry covers comes back unchanged, and
// an entry whose va + raw wraps covers nothing.
std::uint32_t rva_to_offset(const PeHeaders& headers, std::uint32_t value) {
  const std::uint8_t* entry = headers.record + kHeaderBlockSize;
  for (std::uint32_t i = 0; i < headers.sections;
       ++i, entry += kSectionEntrySize) {
    const std::uint32_t va = le32(entry + kVirtualAddressOffset);
    const std::uint32_t raw = le32(entry + kSizeOfRawDataOffset);
    if (va <= value && value < static_cast<std::uint32_t>(va + raw)) {
      value = value - va + le32(entry + kPointerToRawDataOffset);
    }
  }
  return value;
}

LastSection last_section_values(const PeHeaders& headers) {
  // The index is signed so that zero sections give -1, and 248 - 40 lands on byte 208 of the
  // block.
  const std::uint8_t* last = headers.record + kHeaderBlockSize +
                             (std::int64_t{headers.sections} - 1) *
                                 static_cast<std::int64_t>(kSectionEntrySize);
  LastSection values;
  values.offset = static_cast<std::int32_t>(
      rva_to_offset(headers, le32(last + kVirtualAddressOffset)));
  values.size_offset = static_cast<std::int32_t>(
      rva_to_offset(headers, le32(last + kVirtualSizeOffset)));
  return values;
}

}  // namespace varniskii
