/*
 * Routes a command line to its command and settles the exit status. run_cli lets run_command pick
 * the command by its first word, then hands the resulting status to finish_output, which flushes
 * out and reports a failed write. The other functions are helpers the commands share: parsing a
 * call, printing usage and errors, and checking job counts and names. Errors go to err, so out
 * carries only results, the version and requested help.
 */
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "cli/cli.h"
#include "cli/options.h"
#include "cli/text_output.h"
#include "cli/visible_text.h"
#include "core/signature_merge.h"

#ifndef VARNISKII_VERSION
// Used only when the build defines no version. A replacement must also be a string literal, since
// it is printed through %s.
#define VARNISKII_VERSION "1.0"
#endif

namespace varniskii::cli {

namespace {

// The first of three parts that print_usage joins. It ends with the heading of the options, so the
// text of options_help() has to follow it directly.
constexpr char kCommands[] =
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
    "                        in the signature folder (see Files), \"-\" for\n"
    "                        standard output; a file is replaced\n"
    "                        atomically, a device or pipe written to, a\n"
    "                        symbolic link followed\n"
    "  sign DIR --name NAME  the same with NAME|key lines, ready to merge\n"
    "  scan DIR [-d FILE]... list the files below DIR whose key is in the\n"
    "                        database; default: graysoft.txt in the\n"
    "                        signature folder; several -d are read in order\n"
    "  db check FILE...      report lines of signature files that can never\n"
    "                        match or never win, as FILE:LINE: message\n"
    "  db merge INTO FROM... append the lines of each FROM whose key INTO\n"
    "                        lacks; a name still holding '/' or '\\' (a\n"
    "                        path) is refused unless --name gives one\n"
    "\n"
#ifdef _WIN32
    "Files: graysoft.txt and newgraysoft.txt live in the signature folder,\n"
    "the program's own.\n"
#else
    "Files: graysoft.txt and newgraysoft.txt live in the signature folder:\n"
    "beside the program when graysoft.txt is there or the program's folder\n"
    "is writable and outside /usr, else $XDG_DATA_HOME/varniskii (default\n"
    "~/.local/share/varniskii), made when sign first writes there.\n"
#endif
    "\n"
    "Signature files are read with lines ending at CR LF, CR or LF; a UTF-8\n"
    "byte-order mark is skipped; UTF-16 files are refused (save them as\n"
    "UTF-8 or ANSI). Lines are written with CR LF.\n"
    "\n"
    "Options (\"--jobs=2\", \"-j2\" and \"-j 2\" alike; \"--\" ends them):\n";

// Opens with one more option line, laid out to continue the list that options_help() prints before
// it.
constexpr char kVersionAndStatus[] =
    "  -V, --version         show the version (in place of COMMAND)\n"
    "\n"
    "Names are shown with control characters as \"?\"; --json keeps every\n"
    "byte.\n"
    "\n"
    "Links to folders below DIR are not followed (DIR itself may be one);\n"
    "links to files are fingerprinted. Every file or folder that cannot be\n"
    "read is named on standard error and counted in the summary.\n"
    "\n"
    "Exit status: 1 scan found grayware or db check found something (this\n"
    "wins); otherwise 2 an error, standard output not written, some file,\n"
    "folder or archive member below DIR not read (sign still writes the\n"
    "lines it collected), or scan found no database; otherwise 0. A reader\n"
    "that stops reading (\"| head -1\") ends the program quietly by SIGPIPE.\n";

// Output that never reached standard output is an error even after a
// success: a full disk must not pass for a result. A reader that went
// away (EPIPE, seen only where SIGPIPE is ignored: the program itself dies
// of SIGPIPE first) ends the run without a word.
int finish_output(std::FILE* out, std::FILE* err, int status) {
  // Cleared so that an errno read after a failed flush does not come from some earlier, unrelated
  // call.
  errno = 0;
  const bool flushed = std::fflush(out) == 0;
  // The stream's error flag stays set after a failed write, so a loss in the middle of a run is
  // caught even when this last flush succeeds.
  if (flushed && !std::ferror(out)) return status;
  // After a successful flush errno says nothing about the earlier failure, so 0 stands for an
  // unknown reason and the message goes out without one.
  const int e = flushed ? 0 : errno;
  if (e == EPIPE) return kExitError;
  std::string why = "cannot write standard output";
  if (e != 0) why += std::string(": ") + std::strerror(e);
  return fail(err, why);
}

int run_command(const std::vector<std::string>& args, std::FILE* out,
                std::FILE* err) {
  // Has to come first: args[0] below needs at least one word.
  if (args.empty()) return wrong_call(err, "no command given");
  const std::string& command = args[0];
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  if (command == "-h" || command == "--help" || command == "help") {
    print_usage(out);
    return kExitOk;
  }
  if (command == "-V" || command == "--version") {
    print_text(out, "varniskii-cli %s\n", VARNISKII_VERSION);
    return kExitOk;
  }
  if (command == "key") return key_command(rest, out, err);
  if (command == "sign") return sign_command(rest, out, err);
  if (command == "scan") return scan_command(rest, out, err);
  if (command == "db") {
    // A bare "db" becomes an empty sub, which matches no subcommand and ends at the message asking
    // for check or merge.
    const std::string sub = rest.empty() ? "" : rest[0];
    // Drops the subcommand word, so "db check a.txt" passes on just "a.txt". With rest empty the
    // offset is 0, because begin() + 1 would point past the end of an empty vector.
    const std::vector<std::string> words(rest.begin() + (rest.empty() ? 0 : 1),
                                         rest.end());
    if (sub == "check") return check_command(words, out, err);
    if (sub == "merge") return merge_command(words, out, err);
    if (sub == "-h" || sub == "--help") {
      print_usage(out);
      return kExitOk;
    }
    return wrong_call(err, sub.empty() ? "db: give check or merge"
                                       : "db: unknown command '" + sub + "'");
  }
  return wrong_call(err, "unknown command '" + command + "'");
}

}  // namespace

void print_usage(std::FILE* to) {
  put_text(to, kCommands);
  put_text(to, options_help());
  put_text(to, kVersionAndStatus);
}

int fail(std::FILE* err, const std::string& message) {
  // Messages can carry file names and arguments from the user, so control characters are made
  // visible first. The text is passed as an argument to %s, so a percent sign in a name is not
  // read as a format.
  print_text(err, "varniskii-cli: %s\n", visible_text(message).c_str());
  return kExitError;
}

int wrong_call(std::FILE* err, const std::string& message) {
  fail(err, message);
  put_text(err, "Try 'varniskii-cli --help' for more information.\n");
  return kExitError;
}

std::optional<int> parse_call(Command command,
                              const std::vector<std::string>& args,
                              std::FILE* out, std::FILE* err,
                              Options& options) {
  // A failed parse ends the call before the help flag is looked at. An empty result is the only
  // one that tells the command to go on; help yields kExitOk, which is 0 but still a value, so
  // callers must test for presence and not for the number.
  if (!parse_options(command, args, options, err)) return kExitError;
  if (!options.help) return std::nullopt;
  print_usage(out);
  return kExitOk;
}

bool parse_jobs(const std::string& text, int& jobs) {
  // Three digits at most keeps std::stoi far from overflow, and the digit test below keeps it from
  // throwing on other text. "016" is accepted as 16, while "0016" is refused for its length.
  if (text.empty() || text.size() > 3) return false;
  if (!std::all_of(text.begin(), text.end(),
                   [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  jobs = std::stoi(text);
  // jobs has been written by now even when the range test fails, as with "0" or "999", so a caller
  // may use it only after true.
  return jobs >= 1 && jobs <= 256;
}

int default_jobs() {
  // The library returns 0 when the number of cores cannot be told, which becomes one job. The cap
  // of 256 keeps the default within what parse_jobs accepts.
  const unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : static_cast<int>(std::min(cores, 256u));
}

std::optional<int> refuse_bad_name(Command command, const Options& options,
                                   std::FILE* err) {
  if (!options.name) return std::nullopt;
  // An empty string means that no problem was found; any other text is the reason put into the
  // message.
  const std::string problem = line_name_problem(*options.name);
  if (problem.empty()) return std::nullopt;
  return fail(err, std::string(command_name(command)) + ": --name refused: " +
                       problem + "; nothing written");
}

int run_cli(const std::vector<std::string>& args, std::FILE* out,
            std::FILE* err) {
  // The command runs while the arguments are evaluated, so all its output has been handed to the
  // stream before finish_output flushes it.
  return finish_output(out, err, run_command(args, out, err));
}

}  // namespace varniskii::cli
