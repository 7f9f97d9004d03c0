// Signature files: plain byte lines, no header, no comments.
// Writing: every line followed by CR LF, the whole file in one piece,
// replacing the old file atomically (temporary file, then rename);
// devices and pipes are written to directly.
// Reading: a line ends at CR (a CR LF counts once); a lone LF is an
// ordinary byte; a NUL cuts its line short and a line that begins with
// NUL ends the reading; nothing is trimmed; a final line end adds no
// empty line.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/file_io.h"
#include "core/signature_line.h"

namespace varniskii {

inline constexpr char kDatabaseName[] = "graysoft.txt";
inline constexpr char kNewSignaturesName[] = "newgraysoft.txt";

// Splits file bytes into lines as they arrive, chunk by chunk.
class LineSplitter {
 public:
  using Sink = std::function<bool(const std::string& line)>;  // false: stop
  explicit LineSplitter(Sink sink) : sink_(std::move(sink)) {}
  // False once the reading has ended (NUL at a line start, or the sink).
  bool feed(const char* data, std::size_t size);
  void finish();

 private:
  bool emit();
  Sink sink_;
  std::string line_;
  bool at_line_start_ = true;
  bool after_cr_ = false;
  bool cut_ = false;
  bool ended_ = false;
};

// Streams the lines of a file to sink without holding the file in memory.
// Returns 0, or the errno that kept it from being read.
int read_signature_file(const std::string& path,
                        const LineSplitter::Sink& sink);
// The same for a file opened with open_signature_file, read from where it is.
int read_signature_file(int fd, const LineSplitter::Sink& sink);

// Opens path for reading as a signature file. Returns 0, or the errno that
// keeps it from being read (EISDIR for a directory); fd is then unchanged.
int open_signature_file(const std::string& path, Fd& fd);

// Replaces list with the file's lines; leaves it unchanged (and returns the
// errno) when the file cannot be opened.
int load_signature_file(const std::string& path, StringList& list);

// The file's bytes for list: each line followed by CR LF.
std::string signature_file_bytes(const StringList& list);
std::string signature_file_bytes(const std::vector<SignatureLine>& lines);

// Writes list to path as save_output does (atomically for a file).
int save_signature_file(const StringList& list, const std::string& path);

}  // namespace varniskii
