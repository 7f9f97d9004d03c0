#include "core/signature_key.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>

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

bool fingerprint_fd(int fd, std::int64_t file_size, Admission admission,
                    FingerprintScratch& scratch, std::string& key) {
  const std::int32_t size = size_field(file_size);
  const bool walk = admission == Admission::kWalkRules;
  if (walk && size < kMinimumFileSize) return false;
  PeHeaders headers;
  if (!probe(fd, scratch.probe, headers, file_size)) return false;
  if (walk && (headers.entry_offset < kMinimumEntryOffset ||
               size - kMinimumBytesAtEntry < headers.entry_offset))
    return false;
  const LastSection last = last_section_values(headers);
  key = compose_key(headers.e_lfanew, headers.entry_offset, last, size,
                    entry_crc(fd, headers.entry_offset, file_size,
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
  if (fingerprint_fd(fd.get(), st.st_size, Admission::kAny, *scratch,
                     computed))
    key = computed;
  return 0;
}

}  // namespace varniskii
