#include "cli/options.h"

#include <getopt.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "cli/cli.h"
#include "core/archive_scan.h"
#include "core/uring_fingerprint.h"

namespace varniskii::cli {

namespace {

constexpr unsigned bit(Command command) {
  return 1u << static_cast<unsigned>(command);
}
constexpr unsigned kAllCommands = bit(Command::kKey) | bit(Command::kSign) |
                                  bit(Command::kScan) | bit(Command::kDbCheck) |
                                  bit(Command::kDbMerge);
constexpr unsigned kWalkCommands = bit(Command::kSign) | bit(Command::kScan);

struct OptionRow {
  const char* name;    // the long form, "--name"
  char letter;         // the short form, "-l"; 0 for none
  const char* value;   // the value's name in the help; nullptr: no value
  unsigned commands;   // bit(command) for each command that takes it
  const char* help;
  // Applies the option (value: nullptr when it takes none); false with why
  // set when the value is wrong.
  bool (*apply)(Options& options, const char* value, std::string& why);
};

// An archive option's row: its setter reads the value into the archive
// options.
template <ArchiveSetter kSet>
bool archive_option(Options& options, const char* value, std::string& why) {
  return kSet(options.archives, value ? value : "", why);
}

const OptionRow kOptions[] = {
    {"output", 'o', "FILE", bit(Command::kSign),
     "sign: where to write (\"-\": standard output)",
     [](Options& o, const char* value, std::string& why) {
       // Refused now rather than after a walk that may take minutes.
       if (*value == '\0') {
         why = "--output needs a file name (\"-\" for standard output)";
         return false;
       }
       o.output = value;
       o.output_given = true;
       return true;
     }},
    {"db", 'd', "FILE", bit(Command::kScan),
     "scan: a database (repeatable, read in order)",
     [](Options& o, const char* value, std::string&) {
       o.databases.push_back(value);
       return true;
     }},
    {"name", 0, "NAME", bit(Command::kSign) | bit(Command::kDbMerge),
     "sign, db merge: NAME|key lines, NAME for every line",
     [](Options& o, const char* value, std::string&) {
       o.name = value;
       return true;
     }},
    {"json", 0, nullptr, bit(Command::kScan) | bit(Command::kDbCheck),
     "scan, db check: one JSON object per line",
     [](Options& o, const char*, std::string&) { return o.json = true; }},
    {"verbose", 'v', nullptr, bit(Command::kDbMerge),
     "db merge: list each line already there and its name",
     [](Options& o, const char*, std::string&) { return o.verbose = true; }},
    {"jobs", 'j', "N", kWalkCommands,
     "fingerprint on N threads (default: cores)",
     [](Options& o, const char* value, std::string& why) {
       if (parse_jobs(value, o.jobs)) return true;
       why = "--jobs takes a number from 1 to 256";
       return false;
     }},
    {"io", 0, "MODE", kWalkCommands,
     "how files are read: uring, sync or auto (the default)",
     [](Options& o, const char* value, std::string& why) {
       const std::string mode = value;
       if (mode == "auto") o.io = IoMode::kAuto;
       else if (mode == "uring") o.io = IoMode::kUring;
       else if (mode == "sync") o.io = IoMode::kSync;
       else why = "--io takes uring, sync or auto";
       return why.empty();
     }},
    {"archives", 0, nullptr, kWalkCommands, "also key the PE files inside archives",
     archive_option<set_archives>},
    {"archive-depth", 0, "N", kWalkCommands, "open archives nested up to N deep (3)",
     archive_option<set_archive_depth>},
    {"archive-max-bytes", 0, "SIZE", kWalkCommands, "unpacked bytes per archive (4G)",
     archive_option<set_archive_max_bytes>},
    {"archive-max-members", 0, "N", kWalkCommands, "members per archive (100000)",
     archive_option<set_archive_max_members>},
    {"archive-max-ratio", 0, "N", kWalkCommands, "unpacked/packed ratio (100)",
     archive_option<set_archive_max_ratio>},
    {"cache", 0, "FILE", kWalkCommands,
     "keep unchanged files' keys in FILE (default: per user)",
     [](Options& o, const char* value, std::string& why) {
       if (*value == '\0') {
         why = "--cache needs a file name";
         return false;
       }
       o.cache = value;
       return true;
     }},
    {"no-cache", 0, nullptr, kWalkCommands, "read every file; keep no keys",
     [](Options& o, const char*, std::string&) { return o.no_cache = true; }},
    {"quiet", 'q', nullptr, kWalkCommands, "no progress line and no summary",
     [](Options& o, const char*, std::string&) { return o.quiet = true; }},
    {"help", 'h', nullptr, kAllCommands, "show this help",
     [](Options& o, const char*, std::string&) { return o.help = true; }},
};

// getopt_long's code for a row: its letter, or a number past every letter.
constexpr int kLongOnlyCode = 256;
int code_of(std::size_t row) {
  return kOptions[row].letter != 0 ? kOptions[row].letter
                                   : kLongOnlyCode + static_cast<int>(row);
}

// The row of command's options with code, or nullptr.
const OptionRow* row_of(Command command, int code) {
  for (std::size_t i = 0; i < std::size(kOptions); ++i)
    if (code_of(i) == code && (kOptions[i].commands & bit(command)))
      return &kOptions[i];
  return nullptr;
}

struct CommandRule {
  const char* name;
  std::size_t min_operands, max_operands;
  const char* wrong_operands;
};

const CommandRule& rule_of(Command command) {
  static const CommandRule kRules[] = {
      {"key", 1, SIZE_MAX, "no FILE given"},
      {"sign", 1, 1, "give exactly one DIR"},
      {"scan", 1, 1, "give exactly one DIR"},
      {"db check", 1, SIZE_MAX, "no FILE given"},
      {"db merge", 2, SIZE_MAX, "give INTO and at least one FROM"},
  };
  return kRules[static_cast<unsigned>(command)];
}

bool refuse(std::FILE* err, const std::string& why) {
  wrong_call(err, why);
  return false;
}

// The long options of longs that word ("--arch", "--arch=x") abbreviates,
// when it abbreviates more than one and names none exactly.
std::vector<std::string> ambiguous_options(const std::string& word,
                                           const std::vector<option>& longs) {
  if (word.rfind("--", 0) != 0) return {};
  const std::string stem = word.substr(2, word.find('=') - 2);
  std::vector<std::string> matches;
  for (const option& o : longs) {
    if (o.name == nullptr) break;
    const std::string name = o.name;
    if (name == stem) return {};
    if (name.rfind(stem, 0) == 0) matches.push_back("--" + name);
  }
  if (matches.size() < 2) return {};
  return matches;
}

}  // namespace

const char* command_name(Command command) { return rule_of(command).name; }

std::string options_help() {
  std::string text;
  for (const OptionRow& row : kOptions) {
    std::string left = row.letter ? std::string("  -") + row.letter + ", --"
                                  : std::string("      --");
    left += row.name;
    if (row.value) left += std::string(" ") + row.value;
    // The help column starts at 24; a longer name puts it on its own line.
    constexpr std::size_t kHelpColumn = 24;
    if (left.size() >= kHelpColumn) {
      text += left + "\n";
      left.clear();
    }
    left.resize(kHelpColumn, ' ');
    text += left + row.help + "\n";
  }
  return text;
}

bool walk_options(const Options& options, const char* command,
                  WalkOptions& walk, std::FILE* err) {
  walk.jobs = options.jobs;
  walk.io = options.io;
  walk.archives = options.archives.enabled;
  walk.archive_limits = options.archives.limits;
  // A walk that silently skipped archives would pass for one that looked.
  if (walk.archives && archive_support() != 0) {
    fail(err, std::string(command) +
                  ": --archives: this build cannot read archives (no libarchive)");
    return false;
  }
  if (options.cache && options.no_cache) {
    fail(err, std::string(command) + ": --cache and --no-cache cannot go together");
    return false;
  }
  if (options.io != IoMode::kUring) return true;
  // Archives are read from each file's own descriptor, the plain way.
  if (walk.archives) {
    fail(err, std::string(command) +
                  ": --io uring and --archives cannot go together; archives "
                  "are read with plain system calls");
    return false;
  }
  if (const int e = uring_support()) {
    fail(err, std::string(command) + ": --io uring: io_uring cannot run here: " +
                  std::strerror(e));
    return false;
  }
  return true;
}

bool parse_options(Command command, const std::vector<std::string>& args,
                   Options& options, std::FILE* err) {
  const CommandRule& rule = rule_of(command);
  const std::string name = rule.name;
  options.jobs = default_jobs();

  // "-" first: every operand comes back in place, as code 1, so options
  // may follow DIR whatever POSIXLY_CORRECT says; ":" next: a missing value
  // is told apart from an unknown option, and getopt prints nothing.
  std::string letters = "-:";
  std::vector<option> longs;
  for (std::size_t i = 0; i < std::size(kOptions); ++i) {
    const OptionRow& row = kOptions[i];
    if (!(row.commands & bit(command))) continue;
    longs.push_back({row.name, row.value ? required_argument : no_argument,
                     nullptr, code_of(i)});
    if (row.letter) {
      letters += row.letter;
      if (row.value) letters += ':';
    }
  }
  longs.push_back({nullptr, 0, nullptr, 0});

  std::vector<std::string> words{"varniskii-cli " + name};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(words.size());

  // getopt_long keeps its place in globals, and run_cli may run many times
  // in one process (the tests do): optind = 0, not 1, makes glibc start
  // afresh, forgetting also the rest of a group like "-qj" left half-read.
  optind = 0;
  opterr = 0;
  for (int code; (code = getopt_long(argc, argv.data(), letters.c_str(),
                                     longs.data(), nullptr)) != -1;) {
    if (code == 1) {
      options.operands.push_back(optarg);
      continue;
    }
    const OptionRow* row = row_of(command, code == '?' || code == ':' ? optopt : code);
    // getopt_long gives back only the codes of the table, but what a
    // getopt (a BSD one, or a later glibc) does with odd words is not ours
    // to rely on: a code without a row is an unknown option, never a crash.
    if (row == nullptr && code != '?') {
      const int letter = code == ':' ? optopt : code;
      return wrong_call(err, name + ": unknown option " +
                                 (letter > 0 && letter < 128
                                      ? std::string("'-") +
                                            static_cast<char>(letter) + "'"
                                      : std::string("'") + argv[optind - 1] +
                                            "'"));
    }
    // A BSD getopt_long (mingw-w64's) reports a value given to an option
    // that takes none as ':' too, where glibc's gives '?'.
    if (code == ':')
      return refuse(err, name + ": --" + row->name +
                             (row->value ? " needs a value" : " takes no value"));
    if (code == '?') {
      // optopt is 0 for a long option that is unknown or ambiguous (the
      // word just read), a letter for an unknown short one, and the code
      // of a known option given a value it does not take.
      if (optopt == 0) {
        const std::string word = argv[optind - 1];
        const std::vector<std::string> matches = ambiguous_options(word, longs);
        if (matches.empty())
          return refuse(err, name + ": unknown option '" + word + "'");
        std::string list;
        for (const std::string& match : matches)
          list += (list.empty() ? "" : ", ") + match;
        return refuse(err, name + ": option '" + word.substr(0, word.find('=')) +
                               "' is ambiguous: " + list);
      }
      if (row == nullptr)
        return refuse(err, name + ": unknown option '-" +
                               static_cast<char>(optopt) + "'");
      return refuse(err, name + ": --" + row->name + " takes no value");
    }
    std::string why;
    if (!row->apply(options, optarg, why)) return refuse(err, name + ": " + why);
    if (options.help) return true;
  }
  // After "--" every word is an operand.
  for (int i = optind; i < argc; ++i) options.operands.push_back(argv[i]);

  const std::size_t count = options.operands.size();
  if (count < rule.min_operands || count > rule.max_operands)
    return refuse(err, name + ": " + rule.wrong_operands);
  if (rule.max_operands == 1) options.dir = options.operands[0];
  return true;
}

}  // namespace varniskii::cli
