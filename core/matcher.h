// Matching collected lines against a database. The result is exactly the
// simple rule: for each collected line in collection order, the first
// database line (in file order) whose key is byte-equal gives the name;
// at most one row per collected line; the stop flag is checked before each
// collected line. The collected keys are indexed, the database is read
// once as a stream, so cost grows with the sum of both sides, not their
// product, and memory with the collected side. Each name comes with the
// encoding of the file it came from, decided over that whole file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/host.h"
#include "core/signature_file.h"
#include "core/signature_line.h"

namespace varniskii {

// name is the database line's bytes, to be read in encoding.
using MatchSink =
    std::function<void(const SignatureLine& collected, const std::string& name,
                       TextEncoding encoding)>;

// How a database file is read into a Matcher.
struct DatabaseReading {
  // Go on past the point where every key has its name up to the first
  // line with a "|": a caller that warns of a file without one (likely
  // no database at all) must not warn of one it stopped reading early.
  bool until_bar = false;
};

class Matcher {
 public:
  // collected must outlive the matcher.
  explicit Matcher(const std::vector<SignatureLine>& collected);

  // Offers the next database line, in file order, its name UTF-8. False
  // once every collected key has its name: later lines cannot change the
  // result.
  bool offer(std::string_view database_line);
  // The same for a line of the file being read, split where the reading
  // found its bar. False once later lines of the file can change nothing:
  // every collected key has its name, and the file's encoding is settled
  // or no name found in this file needs it (all ASCII).
  bool offer(const FileLine& database_line);
  // The file whose lines were offered ends (read whole or not): its names
  // are read in read.encoding. The next FileLine starts the next file.
  void end_file(const ReadSummary& read);

  // Reads a database file into the matcher; pumps host events now and then.
  // The summary's error is a system error or a UTF-16 file; its counts
  // cover the lines read, which end early (stopped) once the matcher is
  // done with the file (and, with until_bar, a "|" was seen) or the stop
  // flag is set. The file ends there (end_file).
  ReadSummary offer_file(const std::string& path, Host& host,
                         DatabaseReading how = {});
  // The same for a file opened with open_input, read from where it is.
  ReadSummary offer_file(int fd, Host& host, DatabaseReading how = {});

  // Gives sink one row per collected line that found a name, in collection
  // order, offering host a pump of its events before each line. False if
  // the stop flag ended it early.
  bool emit(Host& host, const MatchSink& sink) const;
  // The same without looking at the stop flag: after a Stop during the
  // database read, the names found so far are final (a key's first line
  // in file order is the one found) and are still shown.
  void emit_found(const MatchSink& sink) const;

  bool complete() const { return unresolved_ == 0; }

 private:
  // A name found, and the file it came from.
  struct Found {
    std::string name;
    std::size_t file = 0;  // index into encodings_
  };
  // Two bits per collected key in a hash filter: most database lines
  // carry keys nobody collected, and this rejects them without touching
  // the index.
  bool maybe_collected(std::string_view key) const;
  // The distinct key this is, or kNone.
  std::uint32_t slot_of(std::string_view key) const;
  // The name the line gave a key, if it gave one.
  const Found* offer_parts(const LineParts& parts);
  TextEncoding encoding_of(const Found& found) const;
  // The sink both offer_file read through.
  LineSplitter::Sink file_sink(Host& host, DatabaseReading how);

  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

  const std::vector<SignatureLine>& collected_;
  std::vector<std::uint64_t> filter_;
  std::uint64_t filter_mask_ = 0;
  // Each distinct key is a slot, known by the first collected line that
  // has it. The index holds slot + 1 (0: empty), probed linearly: a few
  // bytes a key, where a node-based map would allocate one for each.
  std::vector<std::uint32_t> first_line_;   // per slot
  std::vector<std::uint32_t> found_of_;     // per slot: found_ index + 1
  std::vector<std::uint32_t> index_;
  std::vector<std::uint32_t> slot_of_line_;
  std::vector<Found> found_;
  std::size_t unresolved_ = 0;
  // The encodings of the files ended so far; lines offered as text, and
  // the file being read, count as UTF-8 until it ends.
  std::vector<TextEncoding> encodings_;
  bool non_ascii_name_ = false;  // found in the file being read
};

}  // namespace varniskii
