// Fuzzes the signature-file reader and matching. The input's first four
// bytes steer how the rest is cut into chunks; the rest is the file. The
// lines must not depend on the chunking and must be what a plain reading
// of the format gives, and so must the file's encoding; the matcher must
// give what a plain first-match search gives.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/matcher.h"
#include "core/signature_file.h"
#include "core/signature_line.h"
#include "core/text_encoding.h"

namespace {

using varniskii::LineSplitter;
using varniskii::SignatureLine;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

// The file's encoding: UTF-8 after a UTF-8 mark, else the code page when
// any line read is no UTF-8, else UTF-8.
varniskii::TextEncoding reference_encoding(const std::string& bytes,
                                           const std::vector<std::string>& lines) {
  if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) return varniskii::TextEncoding::kUtf8;
  for (const std::string& line : lines)
    if (!varniskii::is_valid_utf8(line)) return varniskii::TextEncoding::kCodePage;
  return varniskii::TextEncoding::kUtf8;
}

// A UTF-16 mark gives nothing, a UTF-8 mark is skipped; a line ends at
// CR, LF or CR LF, a NUL cuts its line, a line that begins with NUL ends
// the reading, no empty line after a final line end.
std::vector<std::string> reference_lines(const std::string& bytes) {
  std::vector<std::string> lines;
  if (bytes.rfind("\xFF\xFE", 0) == 0 || bytes.rfind("\xFE\xFF", 0) == 0)
    return lines;
  std::size_t i = bytes.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
  while (i < bytes.size() && bytes[i] != '\0') {
    std::size_t end = bytes.find_first_of("\r\n", i);
    if (end == std::string::npos) end = bytes.size();
    std::string line = bytes.substr(i, end - i);
    lines.push_back(line.substr(0, line.find('\0')));
    if (end == bytes.size()) break;
    i = end + 1;
    if (bytes[end] == '\r' && i < bytes.size() && bytes[i] == '\n') ++i;
  }
  return lines;
}

std::vector<std::string> split(const std::string& bytes,
                               std::uint32_t steering,
                               varniskii::TextEncoding& encoding) {
  std::vector<std::string> lines;
  LineSplitter splitter([&lines](const varniskii::FileLine& line) {
    lines.emplace_back(line.text);
    return true;
  });
  std::size_t at = 0;
  while (at < bytes.size()) {
    // xorshift: chunk sizes from 0 to 15, mostly tiny, so every boundary
    // (CR | LF, inside a run of NULs) gets hit.
    steering ^= steering << 13;
    steering ^= steering >> 17;
    steering ^= steering << 5;
    const std::size_t n = std::min<std::size_t>(steering % 16, bytes.size() - at);
    if (!splitter.feed(bytes.data() + at, n)) break;
    at += n;
  }
  splitter.finish();
  encoding = splitter.summary().encoding;
  return lines;
}

// Where a line splits (its first "|", or the last one after a GBK
// character) is split_line's, tested on its own; here the matcher is held
// to a plain first-match search over the split lines.
std::string key_of(const std::string& line) {
  return std::string(varniskii::split_line(line).key);
}

std::string name_of(const std::string& line) {
  return std::string(varniskii::split_line(line).left);
}

void check_matching(const std::vector<std::string>& database) {
  // Collected keys: every other database key (so some match, some twice),
  // plus keys that match nothing.
  std::vector<SignatureLine> collected;
  for (std::size_t i = 0; i < database.size(); i += 2)
    collected.push_back({"p" + std::to_string(i), key_of(database[i])});
  collected.push_back({"none", "no such key"});
  if (!database.empty()) collected.push_back({"again", key_of(database[0])});

  std::vector<std::pair<std::string, std::string>> want;
  for (const SignatureLine& c : collected) {
    for (const std::string& s : database) {
      if (key_of(s) == c.key) {
        want.emplace_back(c.left, name_of(s));
        break;
      }
    }
  }
  varniskii::Matcher matcher(collected);
  for (const std::string& line : database)
    if (!matcher.offer(line)) break;
  std::vector<std::pair<std::string, std::string>> got;
  varniskii::Host host;
  matcher.emit(host, [&got](const SignatureLine& c, const std::string& name,
                            varniskii::TextEncoding) {
    got.emplace_back(c.left, name);
  });
  if (got != want) fail("matcher differs from a first-match search");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size < 4) return 0;
  std::uint32_t steering = static_cast<std::uint32_t>(
      data[0] | data[1] << 8 | data[2] << 16 | std::uint32_t{data[3]} << 24);
  if (steering == 0) steering = 1;
  const std::string bytes(reinterpret_cast<const char*>(data) + 4, size - 4);

  std::vector<std::string> whole;
  LineSplitter splitter([&whole](const varniskii::FileLine& line) {
    whole.emplace_back(line.text);
    return true;
  });
  splitter.feed(bytes.data(), bytes.size());
  splitter.finish();
  if (whole != reference_lines(bytes)) fail("one-piece lines differ from the format");
  if (splitter.summary().encoding != reference_encoding(bytes, whole))
    fail("one-piece encoding differs from the format");
  varniskii::TextEncoding chunked_encoding;
  if (split(bytes, steering, chunked_encoding) != whole)
    fail("chunked lines differ from one-piece");
  if (chunked_encoding != splitter.summary().encoding)
    fail("chunked encoding differs from one-piece");
  check_matching(whole);
  return 0;
}
