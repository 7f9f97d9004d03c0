// Builds archives in memory with libarchive's writer, for tests and the
// fuzz corpus: the members are given as name and bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace varniskii::test {

struct Member {
  std::string name;
  std::string data;
  bool directory = false;
};

enum class ArchiveKind {
  kZip,           // deflate
  kZipStored,     // no compression
  kZipEncrypted,  // traditional PKWARE encryption, passphrase "secret"
  k7z,            // LZMA2
  kTar,
  kTarXz,
  kTarGz,
  kIso9660,
  kCpio,
};

// The archive's bytes; throws std::runtime_error when libarchive refuses.
std::string make_archive(ArchiveKind kind, const std::vector<Member>& members);

// A zip bomb: a zip of 1 MiB of zeros, then three levels of stored zips
// holding 16 copies each of the level below (4 GiB if fully unpacked).
std::string nested_zip_bomb();

// The bytes of a PeBuilder image as a string.
std::string as_string(const std::vector<std::uint8_t>& bytes);

}  // namespace varniskii::test
