#include "core/archive_reader.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <locale.h>

namespace varniskii {

namespace {

// libarchive turns names stored as Unicode (7z, zip's UTF-8 flag, Joliet,
// cab) into the thread's locale; in the C locale a name that is not ASCII
// has no form at all. While libarchive works, this thread reads in a UTF-8
// locale, so such names come through as UTF-8. Names stored as bytes stay
// bytes.
class Utf8Names {
 public:
  Utf8Names() {
    static const locale_t utf8 =
        newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (utf8) previous_ = uselocale(utf8);
  }
  ~Utf8Names() {
    if (previous_) uselocale(previous_);
  }
  Utf8Names(const Utf8Names&) = delete;
  Utf8Names& operator=(const Utf8Names&) = delete;

 private:
  locale_t previous_ = static_cast<locale_t>(0);
};

constexpr std::size_t kBlockSize = 64 * 1024;

// Every format here reads only the archive's own bytes.
void support_formats(struct archive* a) {
  archive_read_support_format_7zip(a);
  archive_read_support_format_ar(a);
  archive_read_support_format_cab(a);
  archive_read_support_format_cpio(a);
  archive_read_support_format_iso9660(a);
  archive_read_support_format_lha(a);
  archive_read_support_format_rar(a);
  archive_read_support_format_rar5(a);
  archive_read_support_format_tar(a);
  archive_read_support_format_xar(a);
  archive_read_support_format_zip(a);
}

// Filters libarchive decodes itself, never through an outside program.
void support_filters(struct archive* a) {
  archive_read_support_filter_bzip2(a);
  archive_read_support_filter_compress(a);
  archive_read_support_filter_gzip(a);
  archive_read_support_filter_lz4(a);
  archive_read_support_filter_lzip(a);
  archive_read_support_filter_lzma(a);
  archive_read_support_filter_rpm(a);
  archive_read_support_filter_uu(a);
  archive_read_support_filter_xz(a);
  archive_read_support_filter_zstd(a);
}

std::string size_text(std::uint64_t bytes) {
  char text[32];
  if (bytes % (std::uint64_t{1} << 30) == 0)
    std::snprintf(text, sizeof text, "%llu GiB",
                  static_cast<unsigned long long>(bytes >> 30));
  else if (bytes % (std::uint64_t{1} << 20) == 0)
    std::snprintf(text, sizeof text, "%llu MiB",
                  static_cast<unsigned long long>(bytes >> 20));
  else
    std::snprintf(text, sizeof text, "%llu bytes",
                  static_cast<unsigned long long>(bytes));
  return text;
}

}  // namespace

std::int64_t SpanSource::read_at(void* buffer, std::size_t count, std::uint64_t offset) {
  if (offset >= size_) return 0;
  const std::size_t n = std::min<std::uint64_t>(count, size_ - offset);
  std::memcpy(buffer, data_ + offset, n);
  return static_cast<std::int64_t>(n);
}

ArchiveReader::ArchiveReader(ByteSource& input, std::uint64_t input_size,
                             UnpackBudget& budget, const ArchiveLimits& limits,
                             Formats formats)
    : input_(input),
      input_size_(input_size),
      budget_(budget),
      limits_(limits),
      block_(new std::uint8_t[kBlockSize]),
      formats_(formats) {}

ArchiveReader::~ArchiveReader() {
  const Utf8Names names;
  if (archive_) archive_read_free(archive_);
}

long ArchiveReader::read_callback(struct archive*, void* self,
                                  const void** block) {
  auto& r = *static_cast<ArchiveReader*>(self);
  *block = r.block_.get();
  const std::int64_t n = r.input_.read_at(r.block_.get(), kBlockSize, r.position_);
  if (n < 0) {
    r.input_errno_ = errno;
    return -1;
  }
  r.position_ += static_cast<std::uint64_t>(n);
  r.packed_ += static_cast<std::uint64_t>(n);
  return n;
}

std::int64_t ArchiveReader::seek_callback(struct archive*, void* self,
                                          std::int64_t offset, int whence) {
  auto& r = *static_cast<ArchiveReader*>(self);
  std::int64_t base = 0;
  if (whence == SEEK_CUR) base = static_cast<std::int64_t>(r.position_);
  if (whence == SEEK_END) base = static_cast<std::int64_t>(r.input_size_);
  const std::int64_t target = base + offset;
  if (target < 0) return ARCHIVE_FATAL;
  r.position_ = static_cast<std::uint64_t>(target);
  return target;
}

std::int64_t ArchiveReader::skip_callback(struct archive*, void* self,
                                          std::int64_t request) {
  auto& r = *static_cast<ArchiveReader*>(self);
  if (request <= 0 || r.position_ >= r.input_size_) return 0;
  const std::uint64_t step =
      std::min<std::uint64_t>(static_cast<std::uint64_t>(request),
                              r.input_size_ - r.position_);
  r.position_ += step;
  return static_cast<std::int64_t>(step);
}

void ArchiveReader::fail(std::string reason, bool fatal) {
  error_ = Error::reason(std::move(reason));
  if (fatal) fatal_ = true;
}

void ArchiveReader::take_library_error(const char* what, bool fatal) {
  if (input_errno_ != 0) {
    error_ = Error::system(input_errno_, what);
    if (fatal) fatal_ = true;
    return;
  }
  std::string reason = what;
  if (const char* text = archive_error_string(archive_)) {
    // libarchive names a method it lacks by its number alone.
    if (std::strstr(text, "codec") || std::strstr(text, "nsupported"))
      reason += ": packed with a method or filter this program cannot unpack";
    reason += std::string(": ") + text;
  }
  fail(std::move(reason), fatal);
}

ArchiveReader::Open ArchiveReader::open() {
  const Utf8Names names;
  archive_ = archive_read_new();
  if (!archive_) {
    fail("out of memory", true);
    return Open::kError;
  }
  support_filters(archive_);
  switch (formats_) {
    case Formats::kAll: support_formats(archive_); break;
    case Formats::kStream: archive_read_support_format_raw(archive_); break;
    case Formats::kTar: archive_read_support_format_tar(archive_); break;
  }
  archive_read_set_callback_data(archive_, this);
  archive_read_set_read_callback(archive_, &ArchiveReader::read_callback);
  archive_read_set_seek_callback(archive_, &ArchiveReader::seek_callback);
  archive_read_set_skip_callback(archive_, &ArchiveReader::skip_callback);
  if (archive_read_open1(archive_) == ARCHIVE_OK) return Open::kArchive;
  // No bidder took the bytes: libarchive's "file format" error, which is
  // EILSEQ on this platform.
  if (input_errno_ == 0 && archive_errno(archive_) == EILSEQ &&
      archive_format(archive_) == 0) {
    return Open::kNotArchive;
  }
  take_library_error("cannot open archive", true);
  return Open::kError;
}

ArchiveReader::Next ArchiveReader::next(MemberHeader& header) {
  if (fatal_) return Next::kFatal;
  const Utf8Names names;
  struct archive_entry* entry = nullptr;
  const int status = archive_read_next_header(archive_, &entry);
  if (status == ARCHIVE_EOF) return Next::kEnd;
  if (status == ARCHIVE_FATAL || !entry) {
    take_library_error("corrupt archive", true);
    return Next::kFatal;
  }
  const char* name = archive_entry_pathname(entry);
  if (!name) name = archive_entry_pathname_utf8(entry);
  header.name = name ? name : "?";
  header.name_lost = !name;
  header.size = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : -1;
  // GNU ar's deterministic mode writes modes without file-type bits: a
  // member with no type that holds bytes is a file.
  const auto type = archive_entry_filetype(entry);
  const char* target = archive_entry_hardlink(entry);
  if (!target) target = archive_entry_hardlink_utf8(entry);
  // A hard link without bytes of its own may have no type either (tar).
  header.regular = type == AE_IFREG ||
                   (type == 0 && (header.size != 0 || target != nullptr));
  header.link_target = target ? target : "";
  header.hard_link = target != nullptr;
  header.links = archive_entry_nlink(entry);
  header.encrypted = archive_entry_is_data_encrypted(entry) != 0;
  // tar takes a file whose name ends in '/' for a folder and would read its
  // bytes as headers: this reader ends here, another may go on after them.
  if (type == AE_IFDIR && header.size > 0 &&
      (archive_format(archive_) & ARCHIVE_FORMAT_BASE_MASK) ==
          ARCHIVE_FORMAT_TAR) {
    const auto padded = (static_cast<std::uint64_t>(header.size) + 511) / 512 * 512;
    next_member_at_ = archive_filter_bytes(archive_, 0) +
                      static_cast<std::int64_t>(padded);
    header.regular = true;
    fail("its name ends in '/' but it is a file of " +
             std::to_string(header.size) + " bytes; not read",
         true);
    return Next::kBadMember;
  }
  if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
    take_library_error("unreadable member", false);
    return Next::kBadMember;
  }
  return Next::kMember;
}

long ArchiveReader::read(void* buffer, std::size_t count) {
  if (fatal_) return -1;
  const Utf8Names names;
  const la_ssize_t n = archive_read_data(archive_, buffer, count);
  if (n < 0) {
    take_library_error("cannot unpack", n == ARCHIVE_FATAL);
    resumable_ = archive_format(archive_) == ARCHIVE_FORMAT_7ZIP;
    return -1;
  }
  if (!charge(static_cast<std::uint64_t>(n))) return -1;
  return static_cast<long>(n);
}

bool ArchiveReader::skip(std::uint64_t) {
  if (fatal_) return false;
  // Where passing over means unpacking, unpack block by block, so that the
  // limits stop a bomb while it unpacks rather than after.
  if (skip_unpacks()) {
    std::vector<std::uint8_t> sink(kBlockSize);
    for (;;) {
      const long n = read(sink.data(), sink.size());
      if (n < 0) return false;
      if (n == 0) return true;
    }
  }
  const Utf8Names names;
  const int status = archive_read_data_skip(archive_);
  if (status != ARCHIVE_OK) {
    take_library_error("cannot unpack", status == ARCHIVE_FATAL);
    return false;
  }
  return true;
}

bool ArchiveReader::skip_unpacks() const {
  if (archive_filter_count(archive_) > 1) return true;
  switch (archive_format(archive_) & ARCHIVE_FORMAT_BASE_MASK) {
    case ARCHIVE_FORMAT_7ZIP:
    case ARCHIVE_FORMAT_CAB:
    case ARCHIVE_FORMAT_RAR:
    case ARCHIVE_FORMAT_RAR_V5:
      return true;
    default:
      return false;
  }
}

bool ArchiveReader::charge(std::uint64_t bytes) {
  if (bytes > budget_.left) {
    fail("unpacked-size limit of " + size_text(budget_.limit) +
             " per archive reached",
         true);
    budget_.left = 0;
    return false;
  }
  budget_.left -= bytes;
  unpacked_ += bytes;
  if (unpacked_ > kRatioGrace &&
      unpacked_ / std::max<std::uint64_t>(packed_, 1) >= limits_.max_ratio) {
    fail("unpacked/packed ratio above " + std::to_string(limits_.max_ratio) +
             ":1",
         true);
    return false;
  }
  return true;
}

bool ArchiveReader::compressed() const {
  return archive_ && archive_filter_count(archive_) > 1;
}

bool looks_like_archive(const void* data, std::size_t size) {
  SpanSource source(data, size);
  UnpackBudget budget{0, 0};
  const ArchiveLimits limits;
  ArchiveReader reader(source, size, budget, limits);
  return reader.open() != ArchiveReader::Open::kNotArchive;
}

}  // namespace varniskii
