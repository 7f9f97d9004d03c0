/*
 * Compares a few small windows of a source with fixed byte strings. The head is tested first;
 * after that the presence of "MZ" decides the path: without it one more read looks for the ISO
 * mark, with it the data past the last PE section is searched. A window that cannot be read comes
 * back empty and matches no magic, so a read error is not reported here.
 */
#include "core/archive_signatures.h"

#include <array>
#include <cstring>
#include <span>
#include <string_view>

#include "core/pe_layout.h"

namespace varniskii {

namespace {

using namespace std::string_view_literals;

constexpr std::size_t kPeek = 4096;

// Formats and filters by their first bytes.
constexpr std::string_view kStartMagic[] = {
    "PK\x03\x04"sv, "PK\x05\x06"sv, "PK\x07\x08"sv, "PK00"sv,   // zip
    "7z\xBC\xAF\x27\x1C"sv,                                     // 7z
    "Rar!\x1A\x07"sv,                                           // rar, rar5
    "MSCF"sv,                                                   // cab
    "xar!"sv,                                                   // xar
    "!<arch>\n"sv,                                              // ar
    "070707"sv, "070701"sv, "070702"sv, "\xC7\x71"sv, "\x71\xC7"sv,  // cpio
    "\x1F\x8B"sv, "\x1F\x9D"sv, "BZh"sv, "\xFD" "7zXZ\0"sv, "LZIP"sv,
    "\x28\xB5\x2F\xFD"sv, "\x04\x22\x4D\x18"sv, "\x02\x21\x4C\x18"sv,
    "\x5D\x00\x00"sv, "\xED\xAB\xEE\xDB"sv, "begin "sv, "begin-base64 "sv,
};

// What a self-extractor's appended archive starts with.
constexpr std::string_view kAppendedMagic[] = {
    "PK\x03\x04"sv, "PK\x05\x06"sv, "7z\xBC\xAF\x27\x1C"sv, "Rar!\x1A\x07"sv,
    "MSCF"sv, "-lh"sv,
};

// The size test must come first: compare throws when offset lies past the end. A 100-byte head
// simply fails the test at 257.
bool at(std::string_view bytes, std::size_t offset, std::string_view magic) {
  return bytes.size() >= offset + magic.size() &&
         bytes.compare(offset, magic.size(), magic) == 0;
}

bool contains(std::string_view bytes, std::string_view magic) {
  return bytes.find(magic) != std::string_view::npos;
}

// The view points into buffer, which must outlive it; count may not exceed kPeek.
std::string_view peek(ByteSource& source, std::uint64_t offset,
                      std::array<char, kPeek>& buffer, std::size_t count = kPeek) {
  const std::int64_t n = source.read_at(buffer.data(), count, offset);
  return std::string_view(buffer.data(), n > 0 ? static_cast<std::size_t>(n) : 0);
}

}  // namespace

bool may_be_archive(ByteSource& source, std::uint64_t size) {
  std::array<char, kPeek> first;
  const std::string_view head = peek(source, 0, first);
  for (std::string_view magic : kStartMagic)
    if (at(head, 0, magic)) return true;
  if (at(head, 257, "ustar") ||                      // tar
      (at(head, 2, "-l") && at(head, 6, "-")))       // lha
    return true;
  if (!at(head, 0, "MZ")) {
    std::array<char, kPeek> buffer;
    // 32774 is 32769 + 5, the smallest size that holds the whole mark; smaller files are spared
    // the second read.
    return size >= 32774 && at(peek(source, 32769, buffer, 5), 0, "CD001");
  }
  // A PE file: self-extractors append their archive after the sections.
  std::array<char, kPeek> buffer;
  const std::uint64_t end = sections_end(
      source, std::span(reinterpret_cast<const std::uint8_t*>(head.data()),
                        head.size()));
  if (end == 0 || end >= size) return false;
  // Searched at every offset, not just the start, so bytes before the archive do no harm.
  const std::string_view appended = peek(source, end, buffer);
  for (std::string_view magic : kAppendedMagic)
    if (contains(appended, magic)) return true;
  return false;
}

}  // namespace varniskii
