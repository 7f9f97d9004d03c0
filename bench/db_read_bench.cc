// db_read_bench: the database reading of a scan alone, without the walk,
// so a change to the reading can be timed beside the old build in one
// hyperfine run (two builds of this program, run alternately).
//
//   db_read_bench DB --collected SIGNED [--times N]
//
// SIGNED (what sign wrote for a tree) gives the collected keys; DB is read
// through the matcher N times (default 5) in this process, as a scan
// reads it. Prints the lines read and the names found, so two builds can
// be seen to agree.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/host.h"
#include "core/matcher.h"
#include "core/signature_file.h"
#include "core/signature_line.h"

int main(int argc, char** argv) {
  if (argc < 4 || std::strcmp(argv[2], "--collected") != 0) {
    std::fprintf(stderr, "usage: db_read_bench DB --collected SIGNED [--times N]\n");
    return 2;
  }
  const std::string db = argv[1];
  int times = 5;
  if (argc >= 6 && std::strcmp(argv[4], "--times") == 0) times = std::atoi(argv[5]);

  std::vector<varniskii::SignatureLine> collected;
  const varniskii::ReadSummary signed_read = varniskii::read_signature_file(
      argv[3], [&collected](const varniskii::FileLine& line) {
        const varniskii::LineParts parts = varniskii::split_line(line.text);
        collected.push_back({std::string(parts.left), std::string(parts.key)});
        return true;
      });
  if (!signed_read.ok()) {
    std::fprintf(stderr, "db_read_bench: cannot read %s\n", argv[3]);
    return 1;
  }
  std::uint64_t lines = 0;
  std::size_t found = 0;
  for (int t = 0; t < times; ++t) {
    varniskii::Host host;
    varniskii::Matcher matcher(collected);
    const varniskii::ReadSummary read = matcher.offer_file(db, host);
    if (!read.ok()) {
      std::fprintf(stderr, "db_read_bench: cannot read %s\n", db.c_str());
      return 1;
    }
    lines = read.lines;
    found = 0;
    matcher.emit_found([&found](const varniskii::SignatureLine&, const std::string&,
                                varniskii::TextEncoding) {
      ++found;
    });
  }
  std::printf("%llu lines read, %zu of %zu collected found\n",
              static_cast<unsigned long long>(lines), found, collected.size());
  return 0;
}
