// What became of one file handed over for fingerprinting, whichever way its
// bytes were read. Every file ends in exactly one of these, so nothing is
// dropped without a word: a file that could not be read is never taken for
// one that is not a PE file.
#pragma once

#include <cerrno>
#include <string>
#include <utility>

#include "core/error.h"

namespace varniskii {

enum class FileStatus {
  kAdmitted,    // a PE file the rules admit; key holds its signature key
  kSkipped,     // not a PE file, not admitted, or not a regular file
  kUnreadable,  // could not be opened, statted or read; error says why
  kGone,        // removed before it could be opened: simply not there
};

struct FileOutcome {
  FileStatus status = FileStatus::kSkipped;
  std::string key;
  Error error;  // a system error, when unreadable or gone

  static FileOutcome admitted(std::string key) {
    return {FileStatus::kAdmitted, std::move(key), {}};
  }
  static FileOutcome skipped() { return {}; }
  // A failed open or stat: ENOENT means the file went away after it was
  // listed; anything else means it is there and could not be read.
  static FileOutcome failed(int err) {
    if (err == ENOENT) return {FileStatus::kGone, {}, Error::system(err)};
    return {FileStatus::kUnreadable, {}, Error::system(err)};
  }
  // A read error while reading the file's bytes.
  static FileOutcome read_error(int err) {
    return {FileStatus::kUnreadable, {}, Error::system(err)};
  }
};

}  // namespace varniskii
