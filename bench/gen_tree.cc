// gen_tree: writes a synthetic software collection for the benchmarks.
//
//   gen_tree DIR [--files N] [--variant V]
//
// N files (default 20000) over nested folders of 50 to 200 files, up to
// four levels deep. About 70% are PE32 or PE32+ images of 1 KiB to
// 256 KiB with 2 to 8 sections and plausible headers; about 20% are other
// dotted files (text, images, archives, a few "MZ" stubs without a PE
// header); about 10% have no dot in their name. Sizes are spread evenly on
// a log scale, which puts a 20,000-file tree at about 0.9 GB. The same N
// and V always give the same bytes: every choice comes from one xorshift
// generator started from V.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/random.h"

namespace {

using bench::Random;


void put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint32_t align_up(std::uint32_t v, std::uint32_t a) { return (v + a - 1) / a * a; }

// A size from 1 KiB to 256 KiB, even on a log scale.
std::uint32_t file_size(Random& r) {
  const double u = (r.next() >> 11) * 0x1.0p-53;
  return static_cast<std::uint32_t>(1024.0 * std::pow(256.0, u));
}

constexpr const char* kSectionNames[] = {".text", ".rdata", ".data", ".pdata",
                                         ".rsrc", ".reloc", ".tls",  ".idata"};

// A PE image laid out as linkers do: headers, then sections whose raw data
// follows in file order, aligned to the file alignment, the entry point
// inside the first section; whatever is left over is an overlay.
std::vector<std::uint8_t> pe_image(Random& r, std::uint32_t size) {
  const bool plus = r.chance(0.35);
  static const std::uint32_t kLfanews[] = {0x80, 0xC8, 0xD0, 0xE0, 0xE8,
                                           0xF0, 0xF8, 0x100, 0x108, 0x110};
  const std::uint32_t lfanew = r.pick(kLfanews);
  const std::uint32_t optional_size = plus ? 240 : 224;
  const std::uint32_t table = lfanew + 24 + optional_size;
  std::uint32_t sections = r.range(2, 8);
  const std::uint32_t file_align = size >= 8192 ? 0x200 : 0x100;
  const std::uint32_t headers = align_up(table + sections * 40, file_align);
  size = std::max(size, headers + 2 * file_align);
  sections = std::min(sections, (size - headers) / file_align);

  std::vector<std::uint8_t> b(size);
  r.fill(b.data(), size);
  std::fill(b.begin(), b.begin() + headers, 0);
  put16(b, 0, 0x5A4D);
  put16(b, 2, 0x90);
  put16(b, 4, 3);
  put16(b, 8, 4);
  put16(b, 0x18, 0x40);
  put32(b, 60, lfanew);
  std::memcpy(&b[0x4E], "This program cannot be run in DOS mode.\r\r\n$", 44);

  put32(b, lfanew, 0x00004550);
  const std::size_t coff = lfanew + 4;
  put16(b, coff + 0, plus ? 0x8664 : 0x14C);
  put16(b, coff + 2, sections);
  put32(b, coff + 4, static_cast<std::uint32_t>(r.next()));  // time stamp
  put16(b, coff + 16, optional_size);
  put16(b, coff + 18, plus ? 0x22 : (r.chance(0.3) ? 0x2102 : 0x102));

  // Raw sizes: the first section (code) takes the largest share.
  const std::uint32_t body = size - headers;
  std::vector<std::uint32_t> raw(sections);
  std::uint32_t left = body / file_align;
  for (std::uint32_t i = 0; i < sections; ++i) {
    const std::uint32_t rest = sections - i - 1;
    std::uint32_t units = left - rest;
    if (rest > 0) units = i == 0 ? std::max<std::uint32_t>(1, units * 6 / 10)
                                 : r.range(1, std::max<std::uint32_t>(1, units / 2));
    raw[i] = units * file_align;
    left -= units;
  }

  std::uint32_t rva = 0x1000, pointer = headers;
  std::uint32_t entry = 0, code_size = 0, image = 0;
  for (std::uint32_t i = 0; i < sections; ++i) {
    const std::size_t e = table + 40 * i;
    std::memcpy(&b[e], kSectionNames[i], std::strlen(kSectionNames[i]));
    const std::uint32_t virtual_size =
        raw[i] - r.range(0, std::min<std::uint32_t>(raw[i] - 1, file_align - 1)) +
        (i == 2 ? r.range(0, 0x3000) : 0);  // .data often grows when loaded
    put32(b, e + 8, virtual_size);
    put32(b, e + 12, rva);
    put32(b, e + 16, raw[i]);
    put32(b, e + 20, pointer);
    put32(b, e + 36, i == 0 ? 0x60000020 : (i == 2 ? 0xC0000040 : 0x40000040));
    if (i == 0) {
      code_size = raw[i];
      entry = rva + r.range(0, raw[i] - 1) / 16 * 16;
    }
    rva += align_up(std::max(virtual_size, raw[i]), 0x1000);
    pointer += raw[i];
    image = rva;
  }

  const std::size_t opt = coff + 20;
  put16(b, opt, plus ? 0x20B : 0x10B);
  b[opt + 2] = 14;
  put32(b, opt + 4, code_size);
  put32(b, opt + 16, entry);
  put32(b, opt + 20, 0x1000);
  if (plus) {
    put32(b, opt + 24, 0x40000000);
    put32(b, opt + 28, 0x1);
  } else {
    put32(b, opt + 28, r.chance(0.5) ? 0x400000 : 0x10000000);
  }
  put32(b, opt + 32, 0x1000);
  put32(b, opt + 36, file_align);
  put16(b, opt + 40, 6);
  put32(b, opt + 56, image);
  put32(b, opt + 60, headers);
  put16(b, opt + 68, r.chance(0.8) ? 2 : 3);
  put32(b, opt + (plus ? 108 : 92), 16);  // NumberOfRvaAndSizes
  return b;
}

// Bytes of a file that is not a PE image.
std::vector<std::uint8_t> other_bytes(Random& r, std::uint32_t size) {
  std::vector<std::uint8_t> b(size);
  r.fill(b.data(), size);
  const std::uint32_t kind = r.range(0, 9);
  if (kind < 4) {  // text: printable bytes and line ends
    for (auto& c : b) c = static_cast<std::uint8_t>(' ' + c % 95);
    for (std::size_t i = 60; i < size; i += 40 + r.range(0, 40)) b[i] = '\n';
  } else if (kind == 4) {  // a DOS stub without a PE header behind it
    b[0] = 'M';
    b[1] = 'Z';
    put32(b, 60, 0x80);
  } else if (kind == 5) {
    std::memcpy(b.data(), "\x89PNG\r\n\x1a\n", std::min<std::size_t>(8, size));
  } else if (kind == 6) {
    std::memcpy(b.data(), "PK\x03\x04", 4);
  }
  return b;
}

bool make_dir(const std::string& path) {
  if (::mkdir(path.c_str(), 0755) == 0 || errno == EEXIST) return true;
  std::fprintf(stderr, "gen_tree: cannot create %s: %s\n", path.c_str(),
               std::strerror(errno));
  return false;
}

bool write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() ||
      std::fclose(f) != 0) {
    std::fprintf(stderr, "gen_tree: cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

constexpr const char* kStems[] = {
    "setup",   "install", "update",  "helper", "agent",  "launcher", "core",
    "ui",      "net",     "crypt",   "codec",  "plugin", "service",  "tray",
    "uninst",  "player",  "toolbar", "engine", "host",   "render",   "sync",
    "browser", "msvcp",   "vcrun",   "qt5",    "libssl", "sqlite",   "zlib"};
constexpr const char* kPeExtensions[] = {".exe", ".exe", ".dll", ".dll", ".dll",
                                         ".sys", ".ocx", ".cpl", ".EXE", ".DLL"};
constexpr const char* kOtherExtensions[] = {".txt", ".ini", ".xml", ".png", ".dat",
                                            ".cab", ".log", ".cfg", ".zip", ".pak"};
constexpr const char* kDotless[] = {"README", "LICENSE", "COPYING", "setup",
                                    "data",   "CHANGES", "install", "uninstall"};
constexpr const char* kFolders[] = {"bin",     "lib",     "plugins",  "locale",
                                    "data",    "res",     "x64",      "x86",
                                    "drivers", "tools",   "data.old", "Common Files",
                                    "redist",  "modules", "1.2.0",    "components"};

struct Folder {
  std::string path;
  int depth;
};

}  // namespace

int main(int argc, char** argv) {
  std::string root;
  long files = 20000;
  long variant = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--files" && i + 1 < argc) {
      files = std::strtol(argv[++i], nullptr, 10);
    } else if (arg == "--variant" && i + 1 < argc) {
      variant = std::strtol(argv[++i], nullptr, 10);
    } else if (root.empty() && arg[0] != '-') {
      root = arg;
    } else {
      std::fprintf(stderr, "usage: gen_tree DIR [--files N] [--variant V]\n");
      return 2;
    }
  }
  if (root.empty() || files <= 0) {
    std::fprintf(stderr, "usage: gen_tree DIR [--files N] [--variant V]\n");
    return 2;
  }
  if (!make_dir(root)) return 1;

  Random r(static_cast<std::uint64_t>(variant), 1);
  std::vector<Folder> folders{{root, 0}};
  std::uint64_t bytes = 0, pe = 0;
  long made = 0;
  for (long folder_no = 0; made < files; ++folder_no) {
    // A new folder below one that is not yet four levels deep.
    Folder parent;
    do parent = folders[r.next() % folders.size()];
    while (parent.depth >= 4);
    const Folder folder{parent.path + "/" + r.pick(kFolders) + "-" +
                            std::to_string(folder_no),
                        parent.depth + 1};
    if (!make_dir(folder.path)) return 1;
    folders.push_back(folder);

    const long count = std::min<long>(files - made, r.range(50, 200));
    for (long i = 0; i < count; ++i, ++made) {
      const std::uint32_t size = file_size(r);
      const std::uint32_t kind = r.range(0, 99);
      const std::string stem = std::string(r.pick(kStems)) + std::to_string(made);
      std::string name;
      std::vector<std::uint8_t> data;
      if (kind < 70) {
        name = stem + r.pick(kPeExtensions);
        data = pe_image(r, size);
        ++pe;
      } else if (kind < 90) {
        name = stem + r.pick(kOtherExtensions);
        data = other_bytes(r, size);
      } else {
        // Never examined: no dot in the name, whatever the bytes are.
        name = std::string(r.pick(kDotless)) + std::to_string(made);
        data = r.chance(0.5) ? pe_image(r, size) : other_bytes(r, size);
      }
      if (!write_file(folder.path + "/" + name, data)) return 1;
      bytes += data.size();
    }
  }
  std::printf("%ld files (%llu dotted PE images) in %zu folders, %.1f MB\n", made,
              static_cast<unsigned long long>(pe), folders.size(), bytes / 1e6);
  return 0;
}
