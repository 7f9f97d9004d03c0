// Signature files: plain byte lines, no header, no comments.
// Writing: every line followed by CR LF (signature_file_bytes); the bytes
// are saved by core/output_file.
// Reading: a line ends at CR LF, at CR or at LF; a NUL cuts its line short
// and a line that begins with NUL ends the reading; nothing is trimmed; a
// final line end adds no empty line. A UTF-8 byte-order mark at the start
// of the file is skipped; a file that starts with a UTF-16 byte-order mark
// is refused (Error::utf16_file), since none of its lines could match.
// The file's names are read in one encoding, decided for the whole file:
// UTF-8 after a UTF-8 byte-order mark; else the code page (GBK, on Windows
// the ANSI code page) when any line is no UTF-8; else UTF-8.
// Every reader (the window, each command, the checker, the merge) goes
// through LineSplitter; memory is bounded by the longest line, not the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/file_io.h"
#include "core/line_sink.h"
#include "core/signature_line.h"
#include "core/text_encoding.h"

namespace varniskii {

class StopBytes;

inline constexpr char kDatabaseName[] = "graysoft.txt";
inline constexpr char kNewSignaturesName[] = "newgraysoft.txt";

// One line as read, valid only during the sink call that receives it.
struct FileLine {
  static constexpr std::size_t kNoBar = std::string_view::npos;
  std::string_view text;  // without its line end, up to a NUL that cut it
  std::uint64_t number;   // 1 for the first line of the file
  std::uint64_t offset;   // where the line starts in the file
  bool cut;               // a NUL cut the line short
  std::size_t bar;        // where text's first "|" is, or kNoBar
  // The file's encoding as far as it is read, this line included; settled
  // when no later line can change it (a byte-order mark, or a line that
  // is no UTF-8 already seen).
  TextEncoding encoding;
  bool encoding_settled;
};

// The line's name and key, split where split_line splits it, from the bar
// the reading already found.
inline LineParts line_parts(const FileLine& line) {
  if (line.bar == FileLine::kNoBar) return {{}, line.text, false};
  const std::size_t bar = bar_of_line(line.text, line.bar);
  return {line.text.substr(0, bar), line.text.substr(bar + 1), true};
}

// What a reading saw. Counts cover the lines given to the sink: when the
// sink stopped the reading (stopped), the rest of the file is not counted.
struct ReadSummary {
  Error error;  // a system error, or a UTF-16 file
  std::uint64_t lines = 0;
  std::uint64_t lines_with_bar = 0;  // 0 with lines > 0: likely not a database
  bool stopped = false;
  // A line beginning with NUL ended the reading: its number, else 0.
  std::uint64_t ended_at_line = 0;
  // With ReadOptions::count_unread_lines: the lines from ended_at_line to
  // the end of the file, counted by line ends alone.
  std::uint64_t unread_lines = 0;
  // The encoding of the lines given to the sink, and whether the rest of
  // the file could still change it (see FileLine).
  TextEncoding encoding = TextEncoding::kUtf8;
  bool encoding_settled = false;

  bool ok() const { return error.ok(); }
};

struct ReadOptions {
  // Go on past a line beginning with NUL, counting the lines never read.
  bool count_unread_lines = false;
};

// Splits file bytes into lines as they arrive, chunk by chunk. Lines that
// lie inside one chunk are handed over in place; only a line spread over
// chunks is copied.
class LineSplitter {
 public:
  using Sink = std::function<bool(const FileLine& line)>;  // false: stop
  explicit LineSplitter(Sink sink, ReadOptions options = {})
      : sink_(std::move(sink)), options_(options) {}
  // False once the reading has ended: a line beginning with NUL, a UTF-16
  // byte-order mark, or the sink.
  bool feed(const char* data, std::size_t size);
  // The end of the file: gives the last line if it had no line end.
  void finish();
  // error is a UTF-16 file, or none.
  const ReadSummary& summary() const { return summary_; }
  // Bytes held for a line not yet complete (its capacity, in fact).
  std::size_t held_bytes() const { return line_.capacity() + head_.capacity(); }

 private:
  void scan(const char* data, std::size_t size);
  // Lines that begin and end inside data, from i while nothing is held;
  // returns where the rest must go the long way.
  std::size_t whole_lines(StopBytes& stops, const char* data, std::size_t i,
                          std::size_t size);
  bool emit(std::string_view text, std::uint64_t start, bool cut,
            std::size_t bar);
  // Emits the current line, which may be held in line_, and starts anew.
  bool emit_held(std::string_view text);

  Sink sink_;
  ReadOptions options_;
  ReadSummary summary_;
  std::string head_;     // the first bytes, until a byte-order mark is ruled out
  bool started_ = false;
  std::string line_;     // a line spread over chunks, so far
  std::uint64_t pos_ = 0;         // file offset of the next byte to scan
  std::uint64_t line_start_ = 0;  // file offset of the current line
  bool in_line_ = false;
  bool cut_ = false;
  std::size_t bar_ = FileLine::kNoBar;  // in the current line's text
  bool after_cr_ = false;
  bool counting_unread_ = false;
  std::uint64_t unread_ends_ = 0;
  bool unread_open_ = false;  // bytes after the last counted line end
  bool ended_ = false;
};

// Streams the lines of a file to sink without holding the file in memory.
ReadSummary read_signature_file(const std::string& path,
                                const LineSplitter::Sink& sink,
                                ReadOptions options = {});
// The same for a file opened with open_input, read from where it is.
ReadSummary read_signature_file(int fd, const LineSplitter::Sink& sink,
                                ReadOptions options = {});

// The error a reading of fd would meet at the file's start (a UTF-16
// file), found without moving fd's offset, so a command can refuse the
// file before long work. None when there is none, and for what cannot be
// read ahead (a pipe): its reading still finds the error.
Error signature_file_start_error(int fd);

// The file's bytes for lines: each line followed by CR LF; on Windows the
// paths in the ANSI code page (path_in_file_encoding).
std::string signature_file_bytes(const std::vector<SignatureLine>& lines);
// The same bytes in pieces of some tens of KiB, for a writer: a large
// tree's file is never whole in memory. lines must outlive the pieces.
BytePieces signature_file_pieces(const std::vector<SignatureLine>& lines);

// The same bytes written to fd as the lines come, in pieces of the same
// size: a reader at the other end of a pipe has them while the walk goes
// on, and they are never all held. After a failed write the rest is
// dropped.
class SignatureFileStream final : public LineSink {
 public:
  explicit SignatureFileStream(int fd);
  void add(SignatureLine line) override;
  // Writes what is held back: 0, or the errno of the first failed write.
  int finish();

 private:
  void put();

  int fd_;
  std::string piece_;
  int error_ = 0;
};


}  // namespace varniskii
