// varniskii-cli scan DIR [-d FILE]...: lists every file below DIR whose key
// is in the database, as "path: name FOUND" or one JSON object a line.
#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>

#include "cli/cli.h"
#include "cli/json_text.h"
#include "cli/options.h"
#include "cli/progress_host.h"
#include "core/directory_walk.h"
#include "core/file_io.h"
#include "core/matcher.h"
#include "core/program_dir.h"
#include "core/signature_file.h"

namespace varniskii::cli {

namespace {

// errno if path cannot be read as a database, else 0.
int check_readable(const std::string& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.ok()) return errno;
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return errno;
  return S_ISDIR(st.st_mode) ? EISDIR : 0;
}

// A CR or LF in a file name (or an LF in a database name) would start a
// line of its own and could forge a FOUND line: written as "?", as in
// signature files.
void write_one_line(std::FILE* out, const std::string& text) {
  for (char c : text) std::fputc(c == '\r' || c == '\n' ? '?' : c, out);
}

void print_match(std::FILE* out, bool json, const SignatureLine& line,
                 const std::string& name) {
  if (json) {
    std::fprintf(out, "{\"path\":%s,\"name\":%s,\"key\":%s}\n",
                 json_string(line.left).c_str(), json_string(name).c_str(),
                 json_string(line.key).c_str());
  } else {
    write_one_line(out, line.left);
    std::fputs(": ", out);
    write_one_line(out, name);
    std::fputs(" FOUND\n", out);
  }
}

// The summary object's archive fields, with a trailing comma; empty when
// archives are off.
std::string archive_json(const ArchiveOptions& archives, const WalkStats& stats) {
  if (!archives.enabled) return "";
  return "\"archive_members\":" + std::to_string(stats.archive.members) +
         ",\"archive_fingerprinted\":" +
         std::to_string(stats.archive.fingerprinted) +
         ",\"unreadable_members\":" + std::to_string(stats.archive.unreadable) +
         ",";
}

}  // namespace

int scan_command(const std::vector<std::string>& args, std::FILE* out,
                 std::FILE* err) {
  Options options;
  if (!parse_options(Command::kScan, args, options, err)) return kExitError;
  if (options.help) {
    print_usage(out);
    return kExitOk;
  }
  if (!is_directory(options.dir))
    return fail(err, "scan: not a directory: " + options.dir);
  const bool default_db = options.databases.empty();
  if (default_db) options.databases.push_back(program_directory() + kDatabaseName);
  for (const std::string& db : options.databases) {
    if (int e = check_readable(db)) {
      if (!default_db)
        return fail(err, "scan: cannot read database " + db + ": " +
                             std::strerror(e));
      if (!options.quiet)
        std::fprintf(err, "varniskii-cli: no database at %s; nothing can match\n",
                     db.c_str());
    }
  }

  const auto start = std::chrono::steady_clock::now();
  ProgressHost host(err, options.quiet);
  std::vector<SignatureLine> lines;
  WalkStats stats;
  scan_directorycrc(options.dir, kAllFilesPattern, lines, host,
                    walk_options(options.jobs, options.archives), &stats);
  host.clear();

  std::uint64_t matches = 0;
  int status = kExitOk;
  if (!lines.empty()) {
    Matcher matcher(lines);
    for (const std::string& db : options.databases) {
      if (matcher.complete()) break;
      const int e = matcher.offer_file(db, host);
      if (e != 0 && !default_db)
        status = fail(err, "scan: cannot read database " + db + ": " +
                               std::strerror(e));
    }
    matcher.emit(host, [&](const SignatureLine& line, const std::string& name) {
      print_match(out, options.json, line, name);
      ++matches;
    });
  }
  std::fflush(out);

  const std::chrono::duration<double> seconds =
      std::chrono::steady_clock::now() - start;
  if (options.json) {
    std::fprintf(out,
                 "{\"summary\":{\"entries\":%llu,\"fingerprinted\":%llu,"
                 "\"matches\":%llu,\"unreadable_directories\":%llu,%s"
                 "\"seconds\":%.3f}}\n",
                 static_cast<unsigned long long>(stats.entries),
                 static_cast<unsigned long long>(stats.fingerprinted),
                 static_cast<unsigned long long>(matches),
                 static_cast<unsigned long long>(stats.unreadable_directories),
                 archive_json(options.archives, stats).c_str(),
                 seconds.count());
  }
  if (!options.quiet) {
    std::fprintf(err,
                 "%llu entries examined, %llu PE files fingerprinted, "
                 "%llu matches, %llu unreadable directories%s, %.2f s\n",
                 static_cast<unsigned long long>(stats.entries),
                 static_cast<unsigned long long>(stats.fingerprinted),
                 static_cast<unsigned long long>(matches),
                 static_cast<unsigned long long>(stats.unreadable_directories),
                 archive_summary(options.archives, stats).c_str(),
                 seconds.count());
  }
  if (std::fflush(out) != 0 || std::ferror(out))
    return fail(err, "scan: cannot write standard output");
  if (status != kExitOk) return status;
  if (matches > 0) return kExitFound;
  // Nothing found, but not everything could be looked at.
  return stats.archive.unreadable > 0 ? kExitError : kExitOk;
}

}  // namespace varniskii::cli
