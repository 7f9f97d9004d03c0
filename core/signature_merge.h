// Merging signature files into a database: the lines of each FROM file
// whose keys are not yet in INTO (nor earlier in the FROM files) are
// appended to INTO in their order, each ended by CR LF. INTO's existing
// bytes stay exactly as they were (a CR LF is added first when its last
// line has no line end); INTO is replaced atomically and created when
// missing (a symbolic link is followed, as save_output does). Any error
// leaves INTO as it was. INTO is held in memory while merging, as its new
// contents must be written in one piece. From the reading of INTO to its
// replacement the merge holds an OutputLock, so merges into one INTO at
// once run one after another and none loses another's lines.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/file_io.h"
#include "core/text_encoding.h"

namespace varniskii {

// "" when name can stand before "|" in a signature line, else why not: it
// is empty, or holds "|", CR, LF or NUL, any of which would change how
// the line is split when read, or, in the signature files' encoding, it
// loses characters or would not be read back whole.
std::string line_name_problem(std::string_view name);

// A FROM line left out because its key is already held.
struct AlreadyThere {
  std::string from;     // the FROM file
  std::uint64_t line;   // the line in it
  std::string key;
  std::string holder;   // the name that holds the key, in INTO or added earlier
  bool in_into;         // held by INTO itself, not by an earlier FROM line
  // How holder reads: the encoding of the file it came from.
  TextEncoding holder_encoding = TextEncoding::kUtf8;
};

struct MergeResult {
  Error error;  // on an error nothing was written
  std::uint64_t added = 0;
  std::vector<AlreadyThere> already;
  bool ok() const { return error.ok(); }
};

// Merges the FROM files into INTO. With name, every appended line gets it
// (it must pass line_name_problem), in the signature files' encoding, as
// sign writes it. Without, a line to be appended whose name holds "/" or
// '\' as a character (a path, as the walk writes it) is refused. Empty FROM
// lines carry no key and are skipped. INTO is refused when a line of it
// begins with NUL, since the reading stops there and appended lines would
// never be read. INTO is written only when a line is added or it is missing.
// pending, if given, holds the temporary file's name while it exists.
MergeResult merge_signature_files(const std::string& into,
                                  const std::vector<std::string>& from,
                                  const std::optional<std::string>& name,
                                  PendingTemporary* pending = nullptr);

}  // namespace varniskii
