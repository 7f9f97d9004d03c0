// The Windows runner: CreateProcessW with a command line that
// CommandLineToArgvW splits back into the same arguments, standard output
// and error read on threads (a child blocked on a full pipe must not stall
// the other), standard input from NUL, and TerminateProcess at the limit.
#include <windows.h>

#include <string>
#include <thread>

#include "core/win32_support.h"
#include "tests/cli/cli_runner.h"

namespace varniskii::test {
namespace {

// One argument as CommandLineToArgvW reads it back: bare when it has no
// blank or quote; else quoted, with backslashes doubled where they come
// before a quote (an escaped one, or the closing one).
void append_quoted(std::wstring& line, const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += arg;
    return;
  }
  line += L'"';
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      line.append(backslashes * 2 + 1, L'\\');
    } else {
      line.append(backslashes, L'\\');
    }
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

// Reads the pipe to its end (the child's last handle closed), then closes
// it.
void read_all(HANDLE pipe, std::string& into) {
  char buffer[65536];
  DWORD got = 0;
  while (::ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0)
    into.append(buffer, got);
  ::CloseHandle(pipe);
}

// A pipe whose write end the child inherits and whose read end it does not.
bool make_pipe(HANDLE& read_end, HANDLE& write_end) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  if (!::CreatePipe(&read_end, &write_end, &inherit, 0)) return false;
  ::SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  return true;
}

}  // namespace

CliResult run_cli(const CliRun& run) {
  CliResult result;
  std::wstring line;
  append_quoted(line, wide_name(run.program));
  for (const std::string& arg : run.args) {
    line += L' ';
    append_quoted(line, wide_name(arg));
  }

  HANDLE out_read = nullptr, out_write = nullptr;
  HANDLE err_read = nullptr, err_write = nullptr;
  if (!make_pipe(out_read, out_write)) return result;
  if (!make_pipe(err_read, err_write)) {
    for (HANDLE h : {out_read, out_write}) ::CloseHandle(h);
    return result;
  }
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE null_in = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 &inherit, OPEN_EXISTING, 0, nullptr);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = null_in;
  startup.hStdOutput = out_write;
  startup.hStdError = err_write;
  PROCESS_INFORMATION process{};
  const std::wstring cwd = wide_name(run.cwd);
  const bool started = ::CreateProcessW(
      nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
      run.cwd.empty() ? nullptr : cwd.c_str(), &startup, &process);
  // Only the child holds the write ends now: its exit ends the reads.
  for (HANDLE h : {out_write, err_write, null_in})
    if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
  if (!started) {
    for (HANDLE h : {out_read, err_read}) ::CloseHandle(h);
    return result;
  }
  ::CloseHandle(process.hThread);

  std::thread out_reader(read_all, out_read, std::ref(result.out));
  std::thread err_reader(read_all, err_read, std::ref(result.err));
  const DWORD limit_ms = static_cast<DWORD>(run.timeout_seconds) * 1000;
  if (::WaitForSingleObject(process.hProcess, limit_ms) == WAIT_TIMEOUT) {
    result.timed_out = true;
    ::TerminateProcess(process.hProcess, 1);
    ::WaitForSingleObject(process.hProcess, INFINITE);
  }
  // A grandchild that kept a write end open would hold the readers; the
  // cli starts none.
  out_reader.join();
  err_reader.join();

  // A crash ends the process with its exception code (0xC0000005 and the
  // like), which no exit status of the cli reaches: it counts as a death,
  // the code kept where POSIX keeps the signal.
  DWORD code = 0;
  if (!result.timed_out && ::GetExitCodeProcess(process.hProcess, &code)) {
    if (code >= 0xC0000000u) {
      result.signal = static_cast<int>(code);
    } else {
      result.exited = true;
      result.exit_code = static_cast<int>(code);
    }
  }
  ::CloseHandle(process.hProcess);
  return result;
}

}  // namespace varniskii::test
