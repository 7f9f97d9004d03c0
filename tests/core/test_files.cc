#include "tests/core/test_files.h"

#include "tests/core/pe_builder.h"

#ifdef _WIN32
#include "core/win32_support.h"
#endif

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>

namespace varniskii::test {

namespace {

struct CloseFile {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, CloseFile>;

// The C library's narrow names are in the ANSI code page on Windows: open
// by the wide name there, so UTF-8 names reach the file they spell.
File open_file(const std::string& path, const char* mode) {
#ifdef _WIN32
  const std::wstring wide = wide_name(path);
  const std::wstring wide_mode(mode, mode + std::strlen(mode));
  return File(::_wfopen(wide.c_str(), wide_mode.c_str()));
#else
  return File(std::fopen(path.c_str(), mode));
#endif
}

}  // namespace

std::string read_bytes(const std::string& path) {
  const File in = open_file(path, "rb");
  std::string data;
  if (!in) return data;
  char chunk[65536];
  std::size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, in.get())) > 0)
    data.append(chunk, n);
  return data;
}

void put_bytes(const std::string& path, const std::string& data) {
  const File out = open_file(path, "wb");
  if (!out || std::fwrite(data.data(), 1, data.size(), out.get()) != data.size() ||
      std::fflush(out.get()) != 0)
    throw std::runtime_error("cannot write " + path);
}

bool set_file_size(const std::string& path, std::uint64_t size) {
#ifdef _WIN32
  // The C runtime's sizes are 32 bits here.
  const HANDLE h = ::CreateFileW(fs_path(path).wstring().c_str(), GENERIC_WRITE,
                                 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(size);
  const bool ok = ::SetFilePointerEx(h, at, nullptr, FILE_BEGIN) &&
                  ::SetEndOfFile(h);
  ::CloseHandle(h);
  return ok;
#else
  return ::truncate(path.c_str(), static_cast<off_t>(size)) == 0;
#endif
}

std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(fs_path(dir))) {
    const std::u8string name = e.path().filename().u8string();
    names.push_back(std::string(name.begin(), name.end()));
  }
  std::sort(names.begin(), names.end());
  return names;
}

#ifndef _WIN32
FileSizeLimit::FileSizeLimit(rlim_t bytes) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGXFSZ, &ignore, &saved_action_);
  ::getrlimit(RLIMIT_FSIZE, &saved_limit_);
  rlimit lowered = saved_limit_;
  lowered.rlim_cur = bytes;
  ::setrlimit(RLIMIT_FSIZE, &lowered);
}

FileSizeLimit::~FileSizeLimit() {
  ::setrlimit(RLIMIT_FSIZE, &saved_limit_);
  ::sigaction(SIGXFSZ, &saved_action_, nullptr);
}

#endif

}  // namespace varniskii::test
