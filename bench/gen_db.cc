// gen_db: writes a large signature database for the scan benchmark.
//
//   gen_db FILE [--lines N] [--known SIGNED] [--take K] [--variant V]
//
// N lines (default 1,000,000) of "name|key" ending in CR LF, about 46
// bytes each. Keys are made like real ones: e_lfanew, entry offset,
// last-section offset, last-size offset and file size in decimal, then
// eight hex digits. With --known, K lines (default 300) take their keys
// from that signature file (the output of `varniskii-cli sign` on a
// benchmark tree), spread evenly through the database, so a scan of that
// tree finds K files. Deterministic for the same arguments.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/random.h"

namespace {

using bench::Random;


constexpr const char* kVendors[] = {"Ask",   "Baidu", "Conduit", "Babylon", "Sogou",
                                    "Qvod",  "Hao123", "Wajam",  "Yontoo",  "Delta"};
constexpr const char* kKinds[] = {"Tb", "Ad", "Bndl", "Upd", "Srch", "PUP", "Tray"};

// A key shaped like the fields of a real image of 4 KiB to 4 MiB.
std::string plausible_key(Random& r) {
  static const std::uint32_t kLfanews[] = {128, 200, 208, 224, 232, 240, 248, 256, 264};
  const auto size = static_cast<std::uint32_t>(4096.0 * std::pow(1024.0, r.unit()));
  const std::uint32_t headers = r.range(0, 1) ? 0x400 : 0x200;
  const std::uint32_t entry = headers + r.range(0, size / 2) / 16 * 16;
  const std::uint32_t last = size - r.range(1, size / 4 / 512 + 1) * 512;
  const std::uint32_t last_size = r.range(16, 0x4000);
  char text[80];
  std::snprintf(text, sizeof text, "%u%u%u%u%u%08X", r.pick(kLfanews), entry, last,
                last_size, size, static_cast<unsigned>(r.next()));
  return text;
}

// The keys of a signature file: the text after each line's first "|".
std::vector<std::string> read_keys(const char* path) {
  std::vector<std::string> keys;
  std::FILE* f = std::fopen(path, "rb");
  if (!f) return keys;
  std::string line;
  for (int c; (c = std::fgetc(f)) != EOF;) {
    if (c == '\n') continue;
    if (c != '\r') {
      line += static_cast<char>(c);
      continue;
    }
    const auto bar = line.find('|');
    keys.push_back(bar == std::string::npos ? line : line.substr(bar + 1));
    line.clear();
  }
  std::fclose(f);
  return keys;
}

int usage() {
  std::fprintf(stderr,
               "usage: gen_db FILE [--lines N] [--known SIGNED] [--take K] "
               "[--variant V]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const char* out_path = nullptr;
  const char* known_path = nullptr;
  long lines = 1000000, take = 300, variant = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--lines" && has_value) {
      lines = std::strtol(argv[++i], nullptr, 10);
    } else if (arg == "--known" && has_value) {
      known_path = argv[++i];
    } else if (arg == "--take" && has_value) {
      take = std::strtol(argv[++i], nullptr, 10);
    } else if (arg == "--variant" && has_value) {
      variant = std::strtol(argv[++i], nullptr, 10);
    } else if (!out_path && arg[0] != '-') {
      out_path = argv[i];
    } else {
      return usage();
    }
  }
  if (!out_path || lines <= 0 || take < 0) return usage();

  std::vector<std::string> known;
  if (known_path) {
    const std::vector<std::string> all = read_keys(known_path);
    if (all.empty()) {
      std::fprintf(stderr, "gen_db: no keys in %s\n", known_path);
      return 1;
    }
    const long n = std::min<long>({take, static_cast<long>(all.size()), lines});
    for (long i = 0; i < n; ++i) known.push_back(all[all.size() * i / n]);
  }

  std::FILE* out = std::fopen(out_path, "wb");
  if (!out) {
    std::fprintf(stderr, "gen_db: cannot write %s\n", out_path);
    return 1;
  }
  Random r(static_cast<std::uint64_t>(variant), 7);
  std::uint64_t bytes = 0;
  std::size_t next_known = 0;
  for (long i = 0; i < lines; ++i) {
    // Known keys sit at evenly spaced lines, the first one near the top.
    const bool use_known = next_known < known.size() &&
                           i == static_cast<long>(lines * next_known / known.size() +
                                                  lines / known.size() / 2);
    const std::string key = use_known ? known[next_known++] : plausible_key(r);
    bytes += std::fprintf(out, "%s.%s.%u|%s\r\n", r.pick(kVendors), r.pick(kKinds),
                          r.range(1, 99), key.c_str());
  }
  if (std::fclose(out) != 0) {
    std::fprintf(stderr, "gen_db: cannot write %s\n", out_path);
    return 1;
  }
  std::printf("%ld lines (%zu keys of scanned files), %.1f MB, %.1f bytes a line\n",
              lines, known.size(), bytes / 1e6, static_cast<double>(bytes) / lines);
  return 0;
}
