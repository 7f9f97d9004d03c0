/*
 * Builds byte images of small PE files for tests and puts them on disk in throwaway directories.
 * The chained setters only record values; build() lays them out in a fresh buffer, headers first,
 * then raw patches, then the final size, so a test can break any field on purpose. write_file()
 * stores such an image under a path that TempDir usually supplies, and TempDir removes its whole
 * directory when it goes out of scope.
 */
#include "tests/core/pe_builder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
#endif

namespace varniskii::test {

namespace {
// Little-endian; a write past the end grows the buffer with zeros, so fields may be set in any
// order.
void put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
  if (b.size() < at + 2) b.resize(at + 2);
  b[at] = v & 0xFF;
  b[at + 1] = v >> 8;
}
void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  if (b.size() < at + 4) b.resize(at + 4);
  for (int i = 0; i < 4; ++i) b[at + i] = (v >> (8 * i)) & 0xFF;
}
}  // namespace

PeBuilder::PeBuilder() = default;

PeBuilder& PeBuilder::lfanew(std::uint32_t value) { lfanew_ = value; return *this; }
PeBuilder& PeBuilder::entry_point(std::uint32_t rva) { entry_point_ = rva; return *this; }
PeBuilder& PeBuilder::section(const Section& s) { sections_.push_back(s); return *this; }
// Overrides only the count in the header: the section table still gets one entry per section()
// call, so the two can disagree.
PeBuilder& PeBuilder::number_of_sections(std::uint16_t count) {
  explicit_count_ = count;
  return *this;
}
PeBuilder& PeBuilder::pe32_plus() { pe32_plus_ = true; return *this; }
PeBuilder& PeBuilder::size(std::size_t size) { size_ = size; return *this; }
// Patches are applied in call order after the headers, so a later one wins over an earlier one and
// over any header field.
PeBuilder& PeBuilder::bytes_at(std::size_t offset,
                               const std::vector<std::uint8_t>& b) {
  patches_.emplace_back(offset, b);
  return *this;
}
PeBuilder& PeBuilder::u16_at(std::size_t offset, std::uint16_t v) {
  std::vector<std::uint8_t> b;
  put16(b, 0, v);
  return bytes_at(offset, b);
}
PeBuilder& PeBuilder::u32_at(std::size_t offset, std::uint32_t v) {
  std::vector<std::uint8_t> b;
  put32(b, 0, v);
  return bytes_at(offset, b);
}

std::vector<std::uint8_t> PeBuilder::build() const {
  std::vector<std::uint8_t> b(64, 0);
  b[0] = 'M';
  b[1] = 'Z';
  put32(b, 60, lfanew_);
  // Only a header that fits below 2 GiB is laid out; a larger e_lfanew is a
  // test of where the probe reads, not of a real layout.
  if (lfanew_ < 0x10000000u) {
    const std::size_t h = lfanew_;
    put32(b, h, 0x00004550);
    const std::uint16_t optional_size = pe32_plus_ ? 240 : 224;
    put16(b, h + 4, pe32_plus_ ? 0x8664 : 0x014C);  // x64 or i386
    // A negative count means none was set, so an explicit 0 is written as 0.
    put16(b, h + 6, explicit_count_ >= 0
                        ? static_cast<std::uint16_t>(explicit_count_)
                        : static_cast<std::uint16_t>(sections_.size()));
    put16(b, h + 20, optional_size);
    put16(b, h + 24, pe32_plus_ ? 0x020B : 0x010B);
    put32(b, h + 40, entry_point_);
    for (std::size_t i = 0; i < sections_.size(); ++i) {
      // The table follows the optional header: with lfanew 64 and PE32, entry 0 is at 64 + 24 +
      // 224 = 312 and entry 1 at 352.
      const std::size_t e = h + 24 + optional_size + 40 * i;
      put32(b, e + 8, sections_[i].virtual_size);
      put32(b, e + 12, sections_[i].virtual_address);
      put32(b, e + 16, sections_[i].size_of_raw_data);
      put32(b, e + 20, sections_[i].pointer_to_raw_data);
    }
  }
  if (b.size() < size_) b.resize(size_, 0);
  for (const auto& [offset, bytes] : patches_) {
    if (b.size() < offset + bytes.size()) b.resize(offset + bytes.size());
    std::copy(bytes.begin(), bytes.end(), b.begin() + offset);
  }
  // The set size has the last word: with size 768, a 4-byte patch at 766 grows the buffer to 770
  // and loses its last two bytes here.
  b.resize(size_);
  return b;
}

// The entry point, RVA 0x1000, is the start of the section, whose raw data begins at 0x200 = 512;
// the 256 code bytes there end exactly at 768.
std::vector<std::uint8_t> small_pe(std::uint8_t code) {
  return PeBuilder()
      .lfanew(64)
      .section({0x100, 0x1000, 0x100, 0x200})
      .entry_point(0x1000)
      .bytes_at(512, std::vector<std::uint8_t>(256, code))
      .size(768)
      .build();
}

namespace {
// Paths are UTF-8; on Windows the standard streams take them as ANSI
// unless they come as a u8path.
std::filesystem::path fs_path(const std::string& path) {
#ifdef _WIN32
  return std::filesystem::u8path(path);
#else
  return path;
#endif
}
}  // namespace

std::string write_file(const std::string& path,
                       const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(fs_path(path), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // A failed open also leaves the stream in a failed state, so this one check covers both.
  if (!out) throw std::runtime_error("cannot write " + path);
  return path;
}

#ifdef _WIN32
TempDir::TempDir() {
  const auto base = std::filesystem::temp_directory_path();
  for (unsigned n = GetTickCount(); ; ++n) {
    const auto dir = base / ("varniskii-" + std::to_string(GetCurrentProcessId()) +
                             "-" + std::to_string(n));
    // False means the name is already taken, so the next number is tried; other failures throw.
    if (std::filesystem::create_directory(dir)) {
      const auto u8 = dir.u8string();
      path_.assign(u8.begin(), u8.end());
      return;
    }
  }
}
#else
TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "varniskii-XXXXXX").string();
  // mkdtemp replaces the X's in place, hence the writable string.
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}
#endif

TempDir::~TempDir() {
  // With an error code, a failed removal doesn't throw out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(fs_path(path_), ec);
}

std::string TempDir::operator/(const std::string& relative) const {
  return path_ + "/" + relative;
}

}  // namespace varniskii::test
