#include <algorithm>
#include <thread>

#include "cli/cli.h"

#ifndef VARNISKII_VERSION
#define VARNISKII_VERSION "1.0"
#endif

namespace varniskii::cli {

namespace {
constexpr char kUsage[] =
    "Usage: varniskii-cli COMMAND [OPTIONS] ARGS\n"
    "\n"
    "Fingerprints Windows PE files by their signature key and finds known\n"
    "grayware among them.\n"
    "\n"
    "Commands:\n"
    "  key FILE...           print the key of each FILE, one per line\n"
    "                        (\"0\" for a file that is not a PE file)\n"
    "  sign DIR [-o FILE]    write a signature line (path|key) for every PE\n"
    "                        file below DIR; default FILE: newgraysoft.txt\n"
    "                        beside the program, \"-\" for standard output\n"
    "  scan DIR [-d FILE]... list the files below DIR whose key is in the\n"
    "                        database; default: graysoft.txt beside the\n"
    "                        program; several -d are read in order\n"
    "\n"
    "Options:\n"
    "  -o, --output FILE     where sign writes\n"
    "  -d, --db FILE         a database for scan (repeatable)\n"
    "      --json            scan: one JSON object per line\n"
    "  -j, --jobs N          fingerprint on N threads (default: cores)\n"
    "      --archives        also key the PE files inside archives (zip, 7z,\n"
    "                        rar, cab, iso, tar, deb, ...), named\n"
    "                        ARCHIVE!/MEMBER\n"
    "      --archive-depth N open archives inside archives N deep (default 3)\n"
    "      --archive-max-bytes SIZE  unpack at most SIZE per archive (4G)\n"
    "      --archive-max-members N   at most N members per archive (100000)\n"
    "      --archive-max-ratio N     stop an archive that unpacks more than\n"
    "                        N times its packed size (1000)\n"
    "  -q, --quiet           no progress line and no summary\n"
    "  -h, --help            show this help\n"
    "  -V, --version         show the version\n"
    "\n"
    "Exit status: 0 success (scan: nothing found), 1 scan found grayware,\n"
    "2 an error, or (when nothing was found) an archive member that could\n"
    "not be read.\n";
}  // namespace

void print_usage(std::FILE* to) { std::fputs(kUsage, to); }

int fail(std::FILE* err, const std::string& message) {
  std::fprintf(err, "varniskii-cli: %s\n", message.c_str());
  return kExitError;
}

bool parse_jobs(const std::string& text, int& jobs) {
  if (text.empty() || text.size() > 3) return false;
  if (!std::all_of(text.begin(), text.end(),
                   [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  jobs = std::stoi(text);
  return jobs >= 1 && jobs <= 256;
}

int default_jobs() {
  const unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : static_cast<int>(std::min(cores, 256u));
}

int run_cli(const std::vector<std::string>& args, std::FILE* out,
            std::FILE* err) {
  if (args.empty()) {
    print_usage(err);
    return kExitError;
  }
  const std::string& command = args[0];
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  if (command == "-h" || command == "--help" || command == "help") {
    print_usage(out);
    return kExitOk;
  }
  if (command == "-V" || command == "--version") {
    std::fprintf(out, "varniskii-cli %s\n", VARNISKII_VERSION);
    return kExitOk;
  }
  if (command == "key") return key_command(rest, out, err);
  if (command == "sign") return sign_command(rest, out, err);
  if (command == "scan") return scan_command(rest, out, err);
  fail(err, "unknown command '" + command + "'");
  print_usage(err);
  return kExitError;
}

}  // namespace varniskii::cli
