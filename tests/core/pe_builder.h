// Builds small PE images for tests, field by field, so every malformed case
// is a good image with one thing changed: truncate, flip, set a field.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace varniskii::test {

struct Section {
  std::uint32_t virtual_size = 0;
  std::uint32_t virtual_address = 0;
  std::uint32_t size_of_raw_data = 0;
  std::uint32_t pointer_to_raw_data = 0;
};

class PeBuilder {
 public:
  PeBuilder();
  // e_lfanew; the header block and section table move with it.
  PeBuilder& lfanew(std::uint32_t value);
  PeBuilder& entry_point(std::uint32_t rva);
  // Sections are written at e_lfanew + 248 (the PE32 place, see pe32_plus);
  // the count written to NumberOfSections follows them unless set
  // explicitly.
  PeBuilder& section(const Section& s);
  PeBuilder& number_of_sections(std::uint16_t count);
  // A PE32+ header: machine x64, optional header magic 0x20B and 240 bytes
  // long, so sections go to e_lfanew + 264, 16 bytes past the PE32 place.
  PeBuilder& pe32_plus();
  // Grows (zero-filled) or cuts the image to exactly size bytes.
  PeBuilder& size(std::size_t size);
  // Writes bytes at an absolute offset, growing the image as needed.
  PeBuilder& bytes_at(std::size_t offset, const std::vector<std::uint8_t>& b);
  PeBuilder& u16_at(std::size_t offset, std::uint16_t v);
  PeBuilder& u32_at(std::size_t offset, std::uint32_t v);

  std::vector<std::uint8_t> build() const;

 private:
  std::vector<std::uint8_t> image_;
  std::uint32_t lfanew_ = 128;
  std::uint32_t entry_point_ = 0;
  std::vector<Section> sections_;
  int explicit_count_ = -1;
  bool pe32_plus_ = false;
  std::size_t size_ = 1024;
  std::vector<std::pair<std::size_t, std::vector<std::uint8_t>>> patches_;
};

// The small PE the command-line tests build trees from: e_lfanew 64, one
// section mapping RVA 0x1000 to file offset 512, entry point 0x1000, 256
// code bytes at 512..767. Key: 64, 512, 512 (last VirtualAddress), 256
// (VirtualSize 0x100 is in no section), 768, CRC-32 of the code bytes.
std::vector<std::uint8_t> small_pe(std::uint8_t code = 0xCC);
inline constexpr char kSmallKey[] = "64512512256768CE5BF46C";  // code 0xCC
inline constexpr char kNopKey[] = "6451251225676820280A57";    // code 0x90

// Writes bytes to path; returns path.
std::string write_file(const std::string& path,
                       const std::vector<std::uint8_t>& bytes);

// An admissible PE file of the given size (at least 600 bytes) at path;
// files of different sizes have different keys. Returns path.
inline std::string write_pe(const std::string& path, std::size_t size) {
  return write_file(path, PeBuilder().entry_point(0x200).size(size).build());
}

// A fresh temporary directory, removed (with everything in it) on
// destruction.
// path as the file system takes it: bytes on POSIX; UTF-8 on Windows,
// where a plain std::string path would be read in the ANSI code page.
inline std::filesystem::path fs_path(const std::string& path) {
#ifdef _WIN32
  return std::filesystem::path(std::u8string(path.begin(), path.end()));
#else
  return std::filesystem::path(path);
#endif
}

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // path() + "/" + relative
  std::string operator/(const std::string& relative) const;

 private:
  std::string path_;
};

}  // namespace varniskii::test
