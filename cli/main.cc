// Entry point of varniskii-cli.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/cli.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <shellapi.h>

#include "core/win32_support.h"

namespace {
// The arguments as UTF-8, from the wide command line: argv holds them in
// the ANSI code page, where a name it cannot spell turns into "?" and
// names no file.
std::vector<std::string> arguments(int, char**) {
  std::vector<std::string> args;
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  for (int i = 1; wide != nullptr && i < count; ++i)
    args.push_back(varniskii::utf8_name(wide[i]));
  ::LocalFree(wide);
  return args;
}
}  // namespace
#else
namespace {
std::vector<std::string> arguments(int argc, char** argv) {
  return std::vector<std::string>(argv + 1, argv + argc);
}
}  // namespace
#endif

int main(int argc, char** argv) {
#ifdef _WIN32
  // Text for a console goes to it as UTF-16 (cli/text_output), whatever
  // its code page, which stays as the user had it. Other output goes out
  // as written: in text mode "sign -o -" would turn each CR LF of the
  // signature file into CR CR LF, and every line would end unlike the
  // same call's on POSIX.
  ::_setmode(::_fileno(stdout), _O_BINARY);
  ::_setmode(::_fileno(stderr), _O_BINARY);
#else
  // A full disk or a file-size limit must come back as a write error, not
  // as a killed process.
  std::signal(SIGXFSZ, SIG_IGN);
  // A reader that stops reading (scan ... | head -1) ends the program at
  // its next write, quietly, as it ends other tools. Set, not assumed: an
  // ignored SIGPIPE is inherited. (The walk raises the open-file limit.)
  std::signal(SIGPIPE, SIG_DFL);
#endif
  const std::vector<std::string> args = arguments(argc, argv);
  const int status = varniskii::cli::run_cli(args, stdout, stderr);
  // run_cli has flushed and checked standard output; its close can still
  // fail (a file system that reports errors only then).
  if (std::fclose(stdout) != 0 && status != varniskii::cli::kExitError) {
    std::fprintf(stderr, "varniskii-cli: cannot write standard output: %s\n",
                 std::strerror(errno));
    return varniskii::cli::kExitError;
  }
  return status;
}
