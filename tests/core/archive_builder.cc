/*
 * Turns a list of named members into the bytes of a complete archive held in a string.
 * make_archive lets choose_format set the container, packing and filter, then opens the writer
 * with append as its sink. For each member it writes a header and then the data, and it closes the
 * writer before returning. check turns libarchive's failure codes into exceptions, and
 * nested_zip_bomb feeds make_archive its own output.
 */
#include "tests/core/archive_builder.h"

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <stdexcept>

namespace varniskii::test {

namespace {

// libarchive's write callback; out is the string passed to archive_write_open2. Returning the full
// size reports every byte as taken.
la_ssize_t append(struct archive*, void* out, const void* data, size_t size) {
  static_cast<std::string*>(out)->append(static_cast<const char*>(data), size);
  return static_cast<la_ssize_t>(size);
}

void check(struct archive* a, int status, const char* what) {
  // Warnings pass: only ARCHIVE_FAILED and ARCHIVE_FATAL lie below ARCHIVE_WARN.
  if (status < ARCHIVE_WARN)
    throw std::runtime_error(std::string(what) + ": " +
                             (archive_error_string(a) ? archive_error_string(a)
                                                      : "?"));
}

void choose_format(struct archive* a, ArchiveKind kind) {
  switch (kind) {
    case ArchiveKind::kZip:
      check(a, archive_write_set_format_zip(a), "zip");
      break;
    case ArchiveKind::kZipStored:
      check(a, archive_write_set_format_zip(a), "zip");
      // The "zip:" option is addressed to the zip writer, so the format has to be set first.
      check(a, archive_write_set_options(a, "zip:compression=store"), "store");
      break;
    case ArchiveKind::kZipEncrypted:
      check(a, archive_write_set_format_zip(a), "zip");
      check(a, archive_write_set_options(a, "zip:encryption=zipcrypt"),
            "encryption");
      check(a, archive_write_set_passphrase(a, "secret"), "passphrase");
      break;
    case ArchiveKind::k7z:
      check(a, archive_write_set_format_7zip(a), "7z");
      check(a, archive_write_set_options(a, "7zip:compression=lzma2"), "lzma2");
      break;
    case ArchiveKind::kTar:
      // Restricted pax adds extended headers only where plain ustar fields fall short, so a simple
      // member takes one 512-byte header. The scan test that patches a second header at 512 + 2048
      // depends on this.
      check(a, archive_write_set_format_pax_restricted(a), "tar");
      break;
    case ArchiveKind::kTarXz:
      check(a, archive_write_set_format_pax_restricted(a), "tar");
      check(a, archive_write_add_filter_xz(a), "xz");
      break;
    case ArchiveKind::kTarGz:
      check(a, archive_write_set_format_pax_restricted(a), "tar");
      check(a, archive_write_add_filter_gzip(a), "gzip");
      break;
    case ArchiveKind::kIso9660:
      check(a, archive_write_set_format_iso9660(a), "iso9660");
      // Keep member names as given (no 8.3 names).
      check(a, archive_write_set_options(a, "iso9660:rockridge,iso-level=3"),
            "iso options");
      break;
    case ArchiveKind::kCpio:
      check(a, archive_write_set_format_cpio_newc(a), "cpio");
      break;
  }
}

}  // namespace

std::string make_archive(ArchiveKind kind, const std::vector<Member>& members) {
  std::unique_ptr<struct archive, int (*)(struct archive*)> a(
      archive_write_new(), archive_write_free);
  choose_format(a.get(), kind);
  // No padding to a block size: the archive ends where its data does.
  archive_write_set_bytes_in_last_block(a.get(), 1);
  std::string out;
  check(a.get(),
        archive_write_open2(a.get(), &out, nullptr, &append, nullptr, nullptr),
        "open");
  for (const Member& m : members) {
    std::unique_ptr<struct archive_entry, void (*)(struct archive_entry*)> e(
        archive_entry_new(), archive_entry_free);
    archive_entry_set_pathname(e.get(), m.name.c_str());
    archive_entry_set_filetype(e.get(), m.directory ? AE_IFDIR : AE_IFREG);
    archive_entry_set_perm(e.get(), m.directory ? 0755 : 0644);
    archive_entry_set_size(e.get(), m.directory ? 0 : static_cast<la_int64_t>(m.data.size()));
    archive_entry_set_mtime(e.get(), 1700000000, 0);
    check(a.get(), archive_write_header(a.get(), e.get()), "header");
    // A negative result is passed on as ARCHIVE_FATAL, so check throws even if the code itself was
    // only a warning.
    if (!m.directory && !m.data.empty() &&
        archive_write_data(a.get(), m.data.data(), m.data.size()) < 0)
      check(a.get(), ARCHIVE_FATAL, "data");
  }
  // Closing writes what follows the last member, such as a zip's central directory, through
  // append; out is incomplete before this.
  check(a.get(), archive_write_close(a.get()), "close");
  return out;
}

std::string as_string(const std::vector<std::uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

std::string nested_zip_bomb() {
  std::string level = make_archive(ArchiveKind::kZip,
                                   {{"zeros.bin", std::string(1 << 20, '\0')}});
  for (int i = 0; i < 3; ++i) {
    std::vector<Member> copies;
    for (int c = 0; c < 16; ++c) copies.push_back({std::to_string(c) + ".zip", level});
    // Storing the copies leaves the high ratio to the innermost zip; the outer levels unpack at
    // about 1:1.
    level = make_archive(ArchiveKind::kZipStored, copies);
  }
  return level;
}

}  // namespace varniskii::test
