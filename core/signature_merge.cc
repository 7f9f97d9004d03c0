#include "core/signature_merge.h"

#include <cerrno>
#include <cstring>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/file_io.h"
#include "core/output_file.h"
#include "core/signature_file.h"
#include "core/signature_line.h"
#include "core/text_encoding.h"

namespace varniskii {

namespace {

// The whole file; a missing file reads as empty with missing set.
int read_whole_file(const std::string& path, std::string& bytes, bool& missing) {
  missing = false;
  Fd fd;
  if (const int err = open_input(path, fd)) {
    missing = err == ENOENT;
    return missing ? 0 : err;
  }
  // Read in order, not at offsets: a FROM may be a pipe.
  char chunk[1 << 16];
  for (;;) {
    const std::int64_t n = read_some(fd.get(), chunk, sizeof chunk);
    if (n < 0) return errno;
    if (n == 0) return 0;
    bytes.append(chunk, static_cast<std::size_t>(n));
  }
}

// Where name holds '/' or '\' as a character: a GBK name (one that is no
// UTF-8) holds 0x5C as the second byte of some characters (運 DF 5C), and
// those are skipped whole. A GBK character is a byte 0x81-0xFE and one
// 0x40-0xFE but 0x7F, so '/' (0x2F) is never part of one.
std::size_t find_path_separator(std::string_view name) {
  if (is_valid_utf8(name)) return name.find_first_of("/\\");
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto byte = static_cast<unsigned char>(name[i]);
    const auto next =
        i + 1 < name.size() ? static_cast<unsigned char>(name[i + 1]) : 0;
    if (byte >= 0x81 && byte <= 0xFE && next >= 0x40 && next <= 0xFE &&
        next != 0x7F) {
      ++i;
      continue;
    }
    if (byte == '/' || byte == '\\') return i;
  }
  return std::string_view::npos;
}

class Merge {
 public:
  // A name given is written in the signature files' encoding, as sign
  // writes it.
  Merge(const std::optional<std::string>& name, MergeResult& result)
      : name_(name ? std::optional<std::string>(path_in_file_encoding(*name))
                   : std::nullopt),
        result_(result) {}

  // Indexes INTO's keys as views into its bytes; false with an error.
  bool index_into(const std::string& path, const std::string& bytes) {
    LineSplitter splitter([&](const FileLine& line) {
      // The name starts the line and the key ends it.
      const LineParts parts = line_parts(line);
      const std::string_view text =
          std::string_view(bytes).substr(line.offset, line.text.size());
      if (!text.empty())
        held_.emplace(text.substr(text.size() - parts.key.size()),
                      text.substr(0, parts.left.size()));
      return true;
    });
    splitter.feed(bytes.data(), bytes.size());
    splitter.finish();
    const ReadSummary& read = splitter.summary();
    if (!read.ok())
      return fail(Error(read.error).about(path));
    into_encoding_ = read.encoding;
    if (read.ended_at_line != 0)
      return fail(Error::reason("line begins with NUL, which ends the "
                                "reading; lines added after it would never "
                                "be read",
                                path + ":" + std::to_string(read.ended_at_line)));
    return true;
  }

  // Appends the new lines of one FROM file; false with an error.
  bool add_from(const std::string& path) {
    const ReadSummary read = read_signature_file(path, [&](const FileLine& line) {
      return line.text.empty() || take(path, line);
    });
    if (!result_.ok()) return false;
    if (!read.ok()) return fail(Error(read.error).about(path));
    from_encodings_.push_back(read.encoding);
    return true;
  }

  // Once every FROM is read: the names held by earlier FROM lines read in
  // the encoding of their whole file.
  void settle_holder_encodings() {
    for (const auto& [already, from] : held_by_from_)
      result_.already[already].holder_encoding = from_encodings_[from];
  }

  const std::string& appended() const { return appended_; }

 private:
  bool take(const std::string& path, const FileLine& line) {
    const LineParts parts = line_parts(line);
    const std::string key(parts.key);
    if (auto it = held_.find(key); it != held_.end()) {
      result_.already.push_back({path, line.number, key,
                                 std::string(it->second), true, into_encoding_});
      return true;
    }
    if (auto it = added_.find(key); it != added_.end()) {
      held_by_from_.emplace_back(result_.already.size(), it->second.from);
      result_.already.push_back(
          {path, line.number, key, it->second.name, false});
      return true;
    }
    // Paths written on Windows hold '\\', those written here '/'.
    if (const std::size_t at = name_ ? std::string_view::npos
                                     : find_path_separator(parts.left);
        at != std::string_view::npos)
      return fail(Error::reason(
          std::string("name still looks like a path (it holds '") +
              parts.left[at] +
              "'); give the line the grayware's name, or merge with one "
              "name for all",
          path + ":" + std::to_string(line.number)));
    const std::string name = name_ ? *name_ : std::string(parts.left);
    appended_ += name;
    if (name_ || parts.has_bar) appended_ += '|';
    appended_.append(key).append("\r\n");
    added_.emplace(key, Added{name, from_encodings_.size()});
    ++result_.added;
    return true;
  }

  bool fail(Error error) {
    result_.error = std::move(error);
    return false;
  }

  const std::optional<std::string> name_;
  MergeResult& result_;
  std::unordered_map<std::string_view, std::string_view> held_;  // INTO's keys
  struct Added {
    std::string name;
    std::size_t from;  // index of its FROM file
  };
  std::unordered_map<std::string, Added> added_;
  std::string appended_;
  TextEncoding into_encoding_ = TextEncoding::kUtf8;
  std::vector<TextEncoding> from_encodings_;  // of the FROM files read
  // (index in result_.already, FROM file of the holder)
  std::vector<std::pair<std::size_t, std::size_t>> held_by_from_;
};

}  // namespace

std::string line_name_problem(std::string_view name) {
  if (name.empty()) return "name is empty";
  if (name.find('|') != std::string_view::npos)
    return "name holds '|', which would end the name there";
  if (name.find_first_of("\r\n") != std::string_view::npos)
    return "name holds a line end, which would split the line";
  if (name.find('\0') != std::string_view::npos)
    return "name holds a NUL byte, which would cut the line short";
  // Checked again as the file holds it: in the ANSI code page on Windows.
  bool lossy = false;
  const std::string stored = path_in_file_encoding(std::string(name), &lossy);
  if (lossy)
    return "name holds characters the ANSI code page cannot hold, which "
           "would be written as '?'";
  if (split_line(stored + "|0").left != stored)
    return "name would not come back whole from the file";
  return "";
}

MergeResult merge_signature_files(const std::string& into,
                                  const std::vector<std::string>& from,
                                  const std::optional<std::string>& name,
                                  PendingTemporary* pending) {
  MergeResult result;
  if (name) {
    const std::string problem = line_name_problem(*name);
    if (!problem.empty()) {
      result.error = Error::reason(problem);
      return result;
    }
  }
  // Held from the reading of INTO to its replacement: a merge into the
  // same INTO at once would otherwise read it before this one's lines are
  // in, and its rename would drop them.
  OutputLock lock;
  if (int e = lock_output(into, lock)) {
    result.error = Error::system(e, "cannot write " + into);
    return result;
  }
  std::string bytes;
  bool missing = false;
  if (int e = read_whole_file(into, bytes, missing)) {
    result.error = Error::system(e, into);
    return result;
  }
  Merge merge(name, result);
  if (!merge.index_into(into, bytes)) return result;
  for (const std::string& path : from)
    if (!merge.add_from(path)) return result;
  merge.settle_holder_encodings();
  if (result.added == 0 && !missing) return result;

  const char last = bytes.empty() ? '\n' : bytes.back();
  if (result.added > 0 && last != '\r' && last != '\n') bytes += "\r\n";
  bytes += merge.appended();
  if (int e = save_output(bytes, into, pending))
    result.error = Error::system(e, "cannot write " + into);
  return result;
}

}  // namespace varniskii
