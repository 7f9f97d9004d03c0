// Fuzzes the probe and the key: the input is the whole file, presented
// through a memfd. The key must be what a plain, byte-by-byte reading of
// the rules gives (unread bytes are zero), whichever file the scratch
// buffers held before, with both admission modes, and through newcrc.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/byte_source.h"
#include "core/signature_key.h"

namespace {

using varniskii::Admission;
using varniskii::FingerprintScratch;

[[noreturn]] void fail(const char* what, const std::string& got,
                       const std::string& want) {
  std::fprintf(stderr, "%s\n  got:  %s\n  want: %s\n", what, got.c_str(),
               want.c_str());
  std::abort();
}

// The reference: the rules read literally over an in-memory image.
struct Image {
  const std::uint8_t* data;
  std::uint64_t size;  // may exceed the bytes held: the rest are zero

  std::uint8_t at(std::uint64_t i) const { return i < held ? data[i] : 0; }
  std::uint32_t u32(std::uint64_t i) const {
    return at(i) | at(i + 1) << 8 | at(i + 2) << 16 |
           static_cast<std::uint32_t>(at(i + 3)) << 24;
  }
  std::uint16_t u16(std::uint64_t i) const {
    return static_cast<std::uint16_t>(at(i) | at(i + 1) << 8);
  }
  std::uint64_t held;
};

std::uint32_t reference_crc(const Image& image, std::uint64_t from,
                            std::uint64_t count) {
  static const auto table = [] {
    std::vector<std::uint32_t> t(256);
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::uint64_t i = from; i < from + count; ++i)
    c = table[(c ^ image.at(i)) & 0xFF] ^ (c >> 8);
  return ~c;
}

// False when not a PE file; admitted says whether the walk takes it.
bool reference_key(const Image& image, std::string& key, bool& admitted) {
  const std::int32_t size = static_cast<std::int32_t>(image.size);
  admitted = false;
  if (image.u16(0) != 0x5A4D) return false;
  const std::int32_t lfanew = static_cast<std::int32_t>(image.u32(60));
  const std::uint64_t base = lfanew < 0 ? 64 : static_cast<std::uint64_t>(lfanew);
  if (image.u32(base) != 0x00004550) return false;
  const std::uint32_t sections = image.u16(base + 6);
  auto field = [&](std::int64_t entry, int offset) {
    return image.u32(static_cast<std::uint64_t>(
        static_cast<std::int64_t>(base) + 248 + 40 * entry + offset));
  };
  auto rva = [&](std::uint32_t v) {
    for (std::uint32_t i = 0; i < sections; ++i) {
      const std::uint32_t va = field(i, 12);
      if (va <= v && v < static_cast<std::uint32_t>(va + field(i, 16)))
        v = v - va + field(i, 20);
    }
    return v;
  };
  const std::int32_t entry = static_cast<std::int32_t>(rva(image.u32(base + 40)));
  admitted = size >= 300 && entry >= 3 && size - 3 >= entry;
  const std::int64_t last = std::int64_t{sections} - 1;
  const std::int32_t last_offset = static_cast<std::int32_t>(rva(field(last, 12)));
  const std::int32_t last_size = static_cast<std::int32_t>(rva(field(last, 8)));
  std::string crc = "00000000";
  if (entry >= 0 && static_cast<std::uint64_t>(entry) < image.size) {
    const std::uint64_t left = image.size - static_cast<std::uint64_t>(entry);
    char text[9];
    std::snprintf(text, sizeof text, "%08X",
                  reference_crc(image, static_cast<std::uint64_t>(entry),
                                left < 8192 ? left : 8192));
    crc = text;
  }
  key = std::to_string(lfanew) + std::to_string(entry) +
        std::to_string(last_offset) + std::to_string(last_size) +
        std::to_string(size) + crc;
  return true;
}

int new_memfd() {
  const int fd = ::memfd_create("fuzz_key", 0);
  if (fd < 0) std::abort();
  return fd;
}

int memfd() {
  static const int fd = new_memfd();
  return fd;
}

void put(int fd, const std::uint8_t* data, std::size_t size,
         std::uint64_t file_size) {
  if (::ftruncate(fd, 0) != 0) std::abort();
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::pwrite(fd, data + done, size - done, static_cast<off_t>(done));
    if (n <= 0) std::abort();
    done += static_cast<std::size_t>(n);
  }
  if (::ftruncate(fd, static_cast<off_t>(file_size)) != 0) std::abort();
}

// Scratch left full of another file's bytes: a PE image with the top bits
// set everywhere and many sections, so stale bytes would show in the key.
FingerprintScratch& dirty_scratch() {
  static FingerprintScratch* scratch = new FingerprintScratch;
  static const std::size_t size = 200000;
  static const int fd = [] {
    std::string b(size, '\xFF');
    b[0] = 'M', b[1] = 'Z';
    b[60] = 64, b[61] = b[62] = b[63] = 0;
    b[64] = 'P', b[65] = 'E', b[66] = b[67] = 0;
    b[70] = 88, b[71] = 2;  // 600 sections
    const int noise = new_memfd();
    put(noise, reinterpret_cast<const std::uint8_t*>(b.data()), size, size);
    return noise;
  }();
  varniskii::FdSource source(fd);
  varniskii::fingerprint(source, static_cast<std::int64_t>(size),
                         Admission::kAny, *scratch);
  return *scratch;
}

void check_one(const std::uint8_t* data, std::size_t size,
               std::uint64_t file_size, bool also_newcrc) {
  const Image image{data, file_size, size};
  std::string want_any;
  bool admitted;
  const bool pe = reference_key(image, want_any, admitted);
  const std::string want_walk = admitted ? want_any : "skipped";

  FingerprintScratch& dirty = dirty_scratch();
  const int fd = memfd();
  put(fd, data, size, file_size);
  auto fresh = std::make_unique<FingerprintScratch>();
  const std::int64_t fsize = static_cast<std::int64_t>(file_size);
  varniskii::FdSource source(fd);
  using varniskii::FileStatus;
  for (FingerprintScratch* scratch : {fresh.get(), &dirty}) {
    const auto any = varniskii::fingerprint(source, fsize, Admission::kAny, *scratch);
    if ((any.status == FileStatus::kAdmitted) != pe)
      fail("kAny: PE or not", pe ? "not PE" : "PE", pe ? want_any : "not PE");
    if (pe && any.key != want_any) fail("kAny key", any.key, want_any);
    const auto walk =
        varniskii::fingerprint(source, fsize, Admission::kWalkRules, *scratch);
    if ((walk.status == FileStatus::kAdmitted) != admitted)
      fail("kWalkRules: admitted or not", walk.key, want_walk);
    if (admitted && walk.key != want_walk) fail("kWalkRules key", walk.key, want_walk);
  }
  if (also_newcrc) {
    std::string key;
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    if (varniskii::newcrc(path, key) != 0) fail("newcrc failed", key, want_any);
    if (key != (pe ? want_any : "0")) fail("newcrc key", key, want_any);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  check_one(data, size, size, true);
  // The same bytes in a file 4 GiB longer (a sparse tail of zeros): the size
  // field keeps only the low 32 bits, the checksum may read into the tail.
  check_one(data, size, size + (std::uint64_t{1} << 32), false);
  // And one whose size has the top bit of its low 32 bits set.
  check_one(data, size, size + (std::uint64_t{1} << 31), false);
  return 0;
}
