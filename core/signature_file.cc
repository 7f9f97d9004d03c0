/*
 * Turns the bytes of a signature file into lines for a sink, and lines back into bytes. On the
 * reading side feed() settles the byte-order mark first, then scan() hands lines out in place
 * through whole_lines() where it can and carries a line that crosses chunks in line_, cut_ and
 * bar_. Each line passes through emit(), which keeps the counts and the encoding. finish() must
 * follow the last feed(), or a last line without a line end is lost. The writing functions share
 * append_file_line(), so the string, the pieces and the stream hold the same bytes.
 */
#include "core/signature_file.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "core/file_io.h"
#include "core/stop_bytes.h"
#include "core/text_encoding.h"

namespace varniskii {

namespace {

enum class Start { kMore, kPlain, kUtf8Bom, kUtf16 };

// What the first bytes of a file say about its encoding; kMore while they
// could still be the start of a byte-order mark.
Start classify_start(std::string_view head) {
  constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
  if (head.size() >= 2 &&
      (head.substr(0, 2) == "\xFF\xFE" || head.substr(0, 2) == "\xFE\xFF"))
    return Start::kUtf16;
  if (head.size() >= 3 && head.substr(0, 3) == kUtf8Bom) return Start::kUtf8Bom;
  // An empty head is a prefix of the mark too, so a reading starts out in kMore. EF BB asks for
  // another byte, while EF 41 falls through to kPlain.
  if (kUtf8Bom.substr(0, head.size()) == head) return Start::kMore;
  if (head == "\xFF" || head == "\xFE") return Start::kMore;
  return Start::kPlain;
}

}  // namespace

bool LineSplitter::emit(std::string_view text, std::uint64_t start, bool cut,
                        std::size_t bar) {
  // Counted before the sink runs, so a line at which the sink stops is still in the count.
  ++summary_.lines;
  if (bar != FileLine::kNoBar) ++summary_.lines_with_bar;
  // One line that is no UTF-8 makes the whole file the code page's; from
  // then on, lines need no checking.
  if (!summary_.encoding_settled && !is_valid_utf8(text)) {
    // Lines already handed over went out as UTF-8 with encoding_settled false; they are not sent
    // again.
    summary_.encoding = TextEncoding::kCodePage;
    summary_.encoding_settled = true;
  }
  if (sink_(FileLine{text, summary_.lines, start, cut, bar, summary_.encoding,
                     summary_.encoding_settled}))
    return true;
  ended_ = true;
  summary_.stopped = true;
  return false;
}

bool LineSplitter::emit_held(std::string_view text) {
  const bool go_on = emit(text, line_start_, cut_, bar_);
  // text may be a view of line_, so line_ is cleared only after the sink has returned.
  line_.clear();
  cut_ = false;
  bar_ = FileLine::kNoBar;
  in_line_ = false;
  return go_on;
}

// Stops at a line that does not end in this chunk, at a NUL that begins a line, or at size. When
// the sink stops the reading, i stays at that line's start, and scan() must look at ended_ before
// going on.
std::size_t LineSplitter::whole_lines(StopBytes& stops, const char* data,
                                      std::size_t i, std::size_t size) {
  while (i < size && data[i] != '\0') {
    const LineStops line = stops.line_from(i);
    if (line.end == size) break;
    // For "ab", NUL, "c|d", LF the NUL is at 2 and the end at 6: the text is "ab", and the bar at
    // 4 lies past the cut, so it counts as none.
    const bool cut = line.nul < line.end;
    const std::size_t text_end = cut ? line.nul : line.end;
    if (!emit(std::string_view(data + i, text_end - i), pos_ + i, cut,
              line.bar < text_end ? line.bar - i : FileLine::kNoBar))
      break;
    i = line.end + 1;
    if (data[line.end] == '\r') {
      // The LF of this CR may open the next chunk; without the flag it would become an empty line
      // of its own.
      if (i == size) {
        after_cr_ = true;
        break;
      }
      if (data[i] == '\n') ++i;
    }
  }
  return i;
}

void LineSplitter::scan(const char* data, std::size_t size) {
  if (size == 0) return;
  StopBytes stops(data, size);
  std::size_t i = 0;
  while (i < size && !ended_) {
    // The fast path needs a clean start: it knows nothing of a held line, a waiting CR or the
    // counting of unread lines.
    if (!after_cr_ && !in_line_ && !counting_unread_) {
      i = whole_lines(stops, data, i, size);
      if (i == size || ended_) break;
    }
    if (after_cr_) {
      after_cr_ = false;
      if (data[i] == '\n') {
        ++i;
        // The LF may be the chunk's last byte, so the loop condition has to be tested again before
        // data[i] is read.
        continue;
      }
    }
    if (!in_line_ && !counting_unread_) {
      if (data[i] == '\0') {
        summary_.ended_at_line = summary_.lines + 1;
        if (!options_.count_unread_lines) {
          ended_ = true;
          break;
        }
        counting_unread_ = true;
      } else {
        in_line_ = true;
        line_start_ = pos_ + i;
      }
    }
    const LineStops line = stops.line_from(i);
    const std::size_t stop = line.end;
    if (counting_unread_) {
      if (stop == size) {
        unread_open_ = true;
        break;
      }
      ++unread_ends_;
      unread_open_ = false;
    } else {
      // A line cut in an earlier chunk takes nothing more from this one.
      std::size_t text_end = i;
      if (!cut_) {
        text_end = line.nul < stop ? line.nul : stop;
        cut_ = line.nul < stop;
        // The bar's place counts from the start of the whole line: with "abc" held and "d|k"
        // arriving, it is 3 + 1 = 4.
        if (line.bar < text_end && bar_ == FileLine::kNoBar)
          bar_ = line_.size() + (line.bar - i);
      }
      if (stop == size) {
        line_.append(data + i, text_end - i);
        break;
      }
      // Nothing is held when the line follows a CR that closed the previous chunk, so it can still
      // be given in place.
      if (line_.empty()) {
        emit_held(std::string_view(data + i, text_end - i));
      } else {
        line_.append(data + i, text_end - i);
        emit_held(line_);
      }
    }
    // CR LF in one chunk is taken at once; a CR at the chunk's end waits.
    if (data[stop] == '\r') {
      if (stop + 1 < size) {
        i = data[stop + 1] == '\n' ? stop + 2 : stop + 1;
      } else {
        after_cr_ = true;
        i = size;
      }
    } else {
      i = stop + 1;
    }
  }
  // Moved once per chunk, after the loop, so that pos_ + i is a file offset throughout the scan.
  pos_ += size;
}

bool LineSplitter::feed(const char* data, std::size_t size) {
  if (ended_) return false;
  if (!started_) {
    std::size_t used = 0;
    // One byte at a time, since a chunk may be shorter than the mark. Three bytes always settle
    // the question, so head_ never grows past that.
    while (used < size && classify_start(head_) == Start::kMore)
      head_ += data[used++];
    const Start start = classify_start(head_);
    if (start == Start::kMore) return true;
    started_ = true;
    if (start == Start::kUtf16) {
      summary_.error = Error::utf16_file();
      ended_ = true;
      return false;
    }
    const std::string head = std::move(head_);
    head_ = std::string();
    if (start == Start::kUtf8Bom) {
      // The skipped mark still counts in the offsets: the first line starts at 3.
      pos_ = head.size();
      summary_.encoding_settled = true;  // UTF-8, whatever its lines hold
    }
    else
      scan(head.data(), head.size());
    data += used;
    size -= used;
  }
  scan(data, size);
  return !ended_;
}

void LineSplitter::finish() {
  if (!started_) {
    // Too short for a byte-order mark: its bytes are the file.
    started_ = true;
    const std::string head = std::move(head_);
    head_ = std::string();
    scan(head.data(), head.size());
  }
  if (!ended_) {
    // For NUL, "a", LF, "b", LF, "c" there are two line ends and one open line, which makes 3
    // unread lines. A file ending in LF adds no open line.
    if (counting_unread_)
      summary_.unread_lines = unread_ends_ + (unread_open_ ? 1 : 0);
    else if (in_line_)
      emit_held(line_);
  }
  ended_ = true;
}

ReadSummary read_signature_file(const std::string& path,
                                const LineSplitter::Sink& sink,
                                ReadOptions options) {
  Fd fd;
  if (const int e = open_input(path, fd)) {
    ReadSummary failed;
    failed.error = Error::system(e);
    return failed;
  }
  return read_signature_file(fd.get(), sink, options);
}

ReadSummary read_signature_file(int fd, const LineSplitter::Sink& sink,
                                ReadOptions options) {
  LineSplitter splitter(sink, options);
  std::vector<char> chunk(1 << 16);
  for (;;) {
    const std::int64_t n = read_some(fd, chunk.data(), chunk.size());
    if (n < 0) {
      // finish() is not called here, so a line broken off by the read error is not passed to the
      // sink as if it were whole.
      ReadSummary failed = splitter.summary();
      failed.error = Error::system(errno);
      return failed;
    }
    if (n == 0 || !splitter.feed(chunk.data(), static_cast<std::size_t>(n)))
      break;
  }
  splitter.finish();
  return splitter.summary();
}

Error signature_file_start_error(int fd) {
  char head[3];
  // Three bytes are enough for classify_start() to decide. A failed or empty read counts as no
  // error.
  const std::int64_t n = read_at(fd, head, sizeof head, 0);
  if (n <= 0) return {};
  LineSplitter splitter([](const FileLine&) { return true; });
  splitter.feed(head, static_cast<std::size_t>(n));
  return splitter.summary().error;
}

namespace {

// A line as the file holds it, CR LF included.
void append_file_line(std::string& out, const SignatureLine& line) {
#ifdef _WIN32
  // The walk's paths are UTF-8 here; the file holds them in the ANSI
  // code page, where databases made on the same system expect them.
  append_line_text(out, {path_in_file_encoding(line.left), line.key});
#else
  append_line_text(out, line);
#endif
  out += "\r\n";
}

// Few writes, and a piece that stays in the processor's cache.
constexpr std::size_t kPieceBytes = 64 << 10;

}  // namespace

std::string signature_file_bytes(const std::vector<SignatureLine>& lines) {
  std::size_t size = 0;
  // Two of the 3 extra bytes are the CR LF. The sum is only a reservation: on Windows a converted
  // path may differ in length.
  for (const auto& line : lines) size += line.left.size() + line.key.size() + 3;
  std::string bytes;
  bytes.reserve(size);
  for (const auto& line : lines) append_file_line(bytes, line);
  return bytes;
}

SignatureFileStream::SignatureFileStream(int fd) : fd_(fd) {
  // A piece is below kPieceBytes before a line is added, so a line of up to 4096 bytes, CR LF
  // included, fits without a reallocation.
  piece_.reserve(kPieceBytes + 4096);
}

void SignatureFileStream::add(SignatureLine line) {
  if (error_ != 0) return;
  append_file_line(piece_, line);
  if (piece_.size() >= kPieceBytes) put();
}

// Must be called after the last add(): nothing else writes a piece that is still under
// kPieceBytes.
int SignatureFileStream::finish() {
  if (error_ == 0 && !piece_.empty()) put();
  return error_;
}

void SignatureFileStream::put() {
  if (!write_all(fd_, piece_.data(), piece_.size()))
    error_ = errno != 0 ? errno : EIO;
  piece_.clear();
}

BytePieces signature_file_pieces(const std::vector<SignatureLine>& lines) {
  // Each call starts again from the first line. A false from put ends it at once, and an empty
  // list succeeds without calling put.
  return [&lines](const std::function<bool(std::string_view)>& put) {
    std::string piece;
    piece.reserve(kPieceBytes + 4096);
    for (const auto& line : lines) {
      append_file_line(piece, line);
      if (piece.size() >= kPieceBytes) {
        if (!put(piece)) return false;
        piece.clear();
      }
    }
    return piece.empty() || put(piece);
  };
}

}  // namespace varniskii
