// check_bench: the cost of checking a database beside reading it for a
// scan, in one run, alternating round by round.
//
//   check_bench FILE [--rounds N]
//
// "read" streams FILE through the matcher as a scan does (with 1,000
// collected keys found nowhere, so every line is read); "check" runs the
// database checker over it. Each round runs in a child process, so the
// peak memory (ru_maxrss) is that of one run alone. Prints medians, the
// time ratio check / read and each peak beside the file's size.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/host.h"
#include "core/matcher.h"
#include "core/signature_check.h"

namespace {

using varniskii::SignatureLine;

int read_for_scan(const std::string& path) {
  std::vector<SignatureLine> collected;
  for (int i = 0; i < 1000; ++i)
    collected.push_back({"/t/f" + std::to_string(i), std::to_string(i) + "00000ZZZZZZZZ"});
  varniskii::Host host;
  varniskii::Matcher matcher(collected);
  return matcher.offer_file(path, host).ok() ? 0 : 1;
}

int check(const std::string& path) {
  const varniskii::CheckSummary s =
      varniskii::check_signature_file(path, [](const varniskii::Finding&) {});
  return s.error.ok() ? 0 : 1;
}

struct Run {
  double seconds;
  double peak_mb;
};

// Runs work in a child; its wall time and peak resident memory.
Run run_child(int (*work)(const std::string&), const std::string& path) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(work(path));
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "check_bench: a run failed\n");
    std::exit(1);
  }
  return {took.count(), usage.ru_maxrss / 1024.0};
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: check_bench FILE [--rounds N]\n");
    return 2;
  }
  const std::string path = argv[1];
  int rounds = 5;
  if (argc == 4 && std::string(argv[2]) == "--rounds") rounds = std::atoi(argv[3]);
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || rounds < 1) {
    std::fprintf(stderr, "check_bench: cannot read %s\n", path.c_str());
    return 2;
  }
  run_child(read_for_scan, path);  // warm the page cache
  std::vector<double> read_s, check_s, read_mb, check_mb;
  for (int i = 0; i < rounds; ++i) {
    const Run r = run_child(read_for_scan, path);
    const Run c = run_child(check, path);
    read_s.push_back(r.seconds);
    read_mb.push_back(r.peak_mb);
    check_s.push_back(c.seconds);
    check_mb.push_back(c.peak_mb);
  }
  const double file_mb = st.st_size / 1048576.0;
  std::printf("file: %.1f MB, %d rounds\n", file_mb, rounds);
  std::printf("read:  median %.3f s, peak %.1f MB\n", median(read_s), median(read_mb));
  std::printf("check: median %.3f s, peak %.1f MB (file + %.1f MB)\n", median(check_s),
              median(check_mb), median(check_mb) - file_mb);
  std::printf("check / read time: %.2f\n", median(check_s) / median(read_s));
  return 0;
}
