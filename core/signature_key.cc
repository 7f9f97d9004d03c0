#include "core/signature_key.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>

#include "core/byte_source.h"
#include "core/file_io.h"

namespace varniskii {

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

bool key_fields(ByteSource& source, std::int64_t file_size,
                Admission admission, ProbeBuffer& buffer, KeyFields& fields) {
  const std::int32_t size = size_field(file_size);
  const bool walk = admission == Admission::kWalkRules;
  if (walk && size < kMinimumFileSize) return false;
  PeHeaders headers;
  if (!probe(source, buffer, headers, file_size)) return false;
  if (walk && (headers.entry_offset < kMinimumEntryOffset ||
               size - kMinimumBytesAtEntry < headers.entry_offset))
    return false;
  fields.e_lfanew = headers.e_lfanew;
  fields.entry_offset = headers.entry_offset;
  fields.last = last_section_values(headers);
  fields.file_size = size;
  return true;
}

bool fingerprint(ByteSource& source, std::int64_t file_size,
                 Admission admission, FingerprintScratch& scratch,
                 std::string& key) {
  KeyFields fields;
  if (!key_fields(source, file_size, admission, scratch.probe, fields))
    return false;
  key = compose_key(fields.e_lfanew, fields.entry_offset, fields.last,
                    fields.file_size,
                    entry_crc(source, fields.entry_offset, file_size,
                              scratch.crc));
  return true;
}

int newcrc(const std::string& path, std::string& key) {
  key = std::string(kNotPeKey);
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return errno;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  if (!S_ISREG(st.st_mode)) return 0;
  Fd fd(open_for_reading(AT_FDCWD, path.c_str()));
  if (!fd.ok()) return errno;
  if (::fstat(fd.get(), &st) != 0) return errno;
  auto scratch = std::make_unique<FingerprintScratch>();
  std::string computed;
  FdSource source(fd.get());
  if (fingerprint(source, st.st_size, Admission::kAny, *scratch, computed))
    key = computed;
  return 0;
}

}  // namespace varniskii
