/*
 * Builds a file's key from its PE headers and a checksum taken at the entry offset. fingerprint()
 * first has key_fields() probe the headers and apply the admission rules, and computes the
 * checksum only for an admitted file. newcrc() does this for a path and turns the outcome into an
 * errno and a key.
 */
#include "core/signature_key.h"

#include <cerrno>
#include <memory>
#include <utility>

#include "core/byte_source.h"
#include "core/file_io.h"

namespace varniskii {

// 128, 1024, 4096, 512, 8192 and "0A1B2C3D" give "1281024409651281920A1B2C3D". The fields cannot
// be told apart again, so any change in their order or form breaks the match with stored keys.
std::string compose_key(std::int32_t e_lfanew, std::int32_t entry_offset,
                        const LastSection& last, std::int32_t file_size,
                        const std::string& checksum) {
  std::string key;
  key.reserve(64);
  key += std::to_string(e_lfanew);
  key += std::to_string(entry_offset);
  key += std::to_string(last.offset);
  key += std::to_string(last.size_offset);
  key += std::to_string(file_size);
  key += checksum;
  return key;
}

FileOutcome key_fields(ByteSource& source, std::int64_t file_size,
                       Admission admission, ProbeBuffer& buffer,
                       KeyFields& fields) {
  // A size of 3221225472 wraps to -1073741824, which the walk rules then skip as too small;
  // probe() still gets the full size.
  const std::int32_t size = size_field(file_size);
  const bool walk = admission == Admission::kWalkRules;
  if (walk && size < kMinimumFileSize) return FileOutcome::skipped();
  PeHeaders headers;
  switch (probe(source, buffer, headers, file_size)) {
    case ProbeResult::kPe: break;
    case ProbeResult::kNotPe: return FileOutcome::skipped();
    case ProbeResult::kReadError:
      return FileOutcome::read_error(headers.read_error);
  }
  // Subtracting from size, at least 300 here, cannot overflow as adding to the offset could. With
  // size 300, offset 297 passes and 298 is skipped.
  if (walk && (headers.entry_offset < kMinimumEntryOffset ||
               size - kMinimumBytesAtEntry < headers.entry_offset))
    return FileOutcome::skipped();
  fields.e_lfanew = headers.e_lfanew;
  fields.entry_offset = headers.entry_offset;
  fields.last = last_section_values(headers);
  fields.file_size = size;
  return FileOutcome::admitted({});
}

FileOutcome fingerprint(ByteSource& source, std::int64_t file_size,
                        Admission admission, FingerprintScratch& scratch) {
  KeyFields fields;
  FileOutcome outcome =
      key_fields(source, file_size, admission, scratch.probe, fields);
  if (outcome.status != FileStatus::kAdmitted) return outcome;
  std::string checksum;
  if (int err = entry_crc(source, fields.entry_offset, file_size, scratch.crc,
                          checksum))
    return FileOutcome::read_error(err);
  return FileOutcome::admitted(compose_key(fields.e_lfanew,
                                           fields.entry_offset, fields.last,
                                           fields.file_size, checksum));
}

int newcrc(const std::string& path, std::string& key) {
  // Set first, so that each early return leaves "0" in key.
  key = std::string(kNotPeKey);
  Fd fd;
  std::int64_t size = 0;
  if (const int err = open_regular_path(path, fd, size)) return err;
  if (!fd.ok()) return 0;  // a device, a FIFO: no file to key
  auto scratch = std::make_unique<FingerprintScratch>();
  FdSource source(fd.get());
  FileOutcome outcome = fingerprint(source, size, Admission::kAny, *scratch);
  // A skipped file passes both tests: the result is 0 and the key stays "0".
  if (outcome.status == FileStatus::kUnreadable) return outcome.error.code();
  if (outcome.status == FileStatus::kAdmitted) key = std::move(outcome.key);
  return 0;
}

}  // namespace varniskii
