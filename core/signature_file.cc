#include "core/signature_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "core/file_io.h"
#include "core/output_file.h"

namespace varniskii {

bool LineSplitter::emit() {
  const bool go_on = sink_(line_);
  line_.clear();
  cut_ = false;
  at_line_start_ = true;
  if (!go_on) ended_ = true;
  return go_on;
}

bool LineSplitter::feed(const char* data, std::size_t size) {
  const char* p = data;
  const char* end = data + size;
  while (!ended_ && p < end) {
    if (after_cr_) {
      after_cr_ = false;
      if (*p == '\n' && ++p == end) break;
    }
    if (at_line_start_) {
      if (*p == '\0') {
        ended_ = true;
        break;
      }
      at_line_start_ = false;
    }
    const char* cr = static_cast<const char*>(std::memchr(p, '\r', end - p));
    const char* stop = cr ? cr : end;
    if (!cut_) {
      const char* nul = static_cast<const char*>(std::memchr(p, '\0', stop - p));
      line_.append(p, nul ? nul : stop);
      cut_ = nul != nullptr;
    }
    p = stop;
    if (cr) {
      ++p;
      after_cr_ = true;
      if (!emit()) break;
    }
  }
  return !ended_;
}

void LineSplitter::finish() {
  if (!ended_ && !at_line_start_) emit();
  ended_ = true;
}

int open_signature_file(const std::string& path, Fd& fd) {
  Fd opened(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!opened.ok()) return errno;
  struct stat st;
  if (::fstat(opened.get(), &st) != 0) return errno;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  fd = std::move(opened);
  return 0;
}

int read_signature_file(const std::string& path,
                        const LineSplitter::Sink& sink) {
  Fd fd;
  if (int err = open_signature_file(path, fd)) return err;
  return read_signature_file(fd.get(), sink);
}

int read_signature_file(int fd, const LineSplitter::Sink& sink) {
  LineSplitter splitter(sink);
  std::vector<char> chunk(1 << 20);
  for (;;) {
    ssize_t n = ::read(fd, chunk.data(), chunk.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0 || !splitter.feed(chunk.data(), static_cast<std::size_t>(n)))
      break;
  }
  splitter.finish();
  return 0;
}

int load_signature_file(const std::string& path, StringList& list) {
  StringList lines;
  int err = read_signature_file(path, [&lines](const std::string& line) {
    lines.push_back(line);
    return true;
  });
  if (err == 0) list = std::move(lines);
  return err;
}

std::string signature_file_bytes(const StringList& list) {
  std::size_t size = 0;
  for (const auto& line : list) size += line.size() + 2;
  std::string bytes;
  bytes.reserve(size);
  for (const auto& line : list) {
    bytes += line;
    bytes += "\r\n";
  }
  return bytes;
}

std::string signature_file_bytes(const std::vector<SignatureLine>& lines) {
  std::size_t size = 0;
  for (const auto& line : lines) size += line.left.size() + line.key.size() + 3;
  std::string bytes;
  bytes.reserve(size);
  for (const auto& line : lines) {
    append_line_text(bytes, line);
    bytes += "\r\n";
  }
  return bytes;
}

int save_signature_file(const StringList& list, const std::string& path) {
  return save_output(signature_file_bytes(list), path);
}

}  // namespace varniskii
