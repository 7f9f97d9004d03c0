// varniskii-cli: the command-line companion. run_cli parses the arguments,
// runs one command and returns the exit status: 1 something found (scan:
// grayware, db check: findings), else 2 an error, a wrong call, anything
// below DIR not read or a failed write to out, else 0. Where SIGPIPE is
// ignored, a closed pipe on out
// gives 2 without a message; the program itself dies of SIGPIPE.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cli/options.h"

namespace varniskii::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFound = 1;
inline constexpr int kExitError = 2;

int run_cli(const std::vector<std::string>& args, std::FILE* out,
            std::FILE* err);

// The commands, given the arguments after the command word.
int key_command(const std::vector<std::string>& args, std::FILE* out,
                std::FILE* err);
int sign_command(const std::vector<std::string>& args, std::FILE* out,
                 std::FILE* err);
int scan_command(const std::vector<std::string>& args, std::FILE* out,
                 std::FILE* err);
// db check and db merge, given the arguments after "check" or "merge".
int check_command(const std::vector<std::string>& args, std::FILE* out,
                  std::FILE* err);
int merge_command(const std::vector<std::string>& args, std::FILE* out,
                  std::FILE* err);

void print_usage(std::FILE* to);
// Parses args (the words after the command) for command. The exit status
// when the call ends here (a wrong call; --help, printed on out), else
// nothing.
std::optional<int> parse_call(Command command,
                              const std::vector<std::string>& args,
                              std::FILE* out, std::FILE* err, Options& options);
// "varniskii-cli: " + message + newline on err; returns kExitError.
int fail(std::FILE* err, const std::string& message);
// A wrong call: the message, then where help is (not the help itself, which
// would bury the one line that matters), as GNU tools do; kExitError.
int wrong_call(std::FILE* err, const std::string& message);
// Parses a --jobs value: a whole number from 1 to 256.
bool parse_jobs(const std::string& text, int& jobs);
int default_jobs();
// Refuses a --name that would change how its lines split: the message and
// kExitError, or nothing when there is no name or it is sound.
std::optional<int> refuse_bad_name(Command command, const Options& options,
                                   std::FILE* err);

}  // namespace varniskii::cli
