// What failed and why, as a value. The reason is the system's (an errno),
// a UTF-16 signature file (which no line of could match), or a text of
// this program's own or of a library it uses (libarchive's). what names
// what failed where the one who found it knows (a path, "path:line", "cannot
// write path"); else the caller adds it. A default Error is no error.
#pragma once

#include <string>
#include <utility>

namespace varniskii {

class Error {
 public:
  Error() = default;
  // code: an errno, not 0.
  static Error system(int code, std::string what = {}) {
    return Error(Kind::kSystem, code, {}, std::move(what));
  }
  static Error utf16_file(std::string what = {}) {
    return Error(Kind::kUtf16File, 0, {}, std::move(what));
  }
  static Error reason(std::string why, std::string what = {}) {
    return Error(Kind::kReason, 0, std::move(why), std::move(what));
  }

  bool ok() const { return kind_ == Kind::kNone; }
  bool failed() const { return !ok(); }
  // The errno of a system error; 0 for every other.
  int code() const { return code_; }
  bool is_utf16_file() const { return kind_ == Kind::kUtf16File; }
  const std::string& what() const { return what_; }

  // The same error, naming what failed.
  Error about(std::string what) && {
    what_ = std::move(what);
    return std::move(*this);
  }

  // A short English text for the reason: the system's words for an errno
  // (error_text), the UTF-16 advice, or the reason given.
  std::string why() const;
  // "what: why", or why alone when what is empty.
  std::string text() const;

  bool operator==(const Error& other) const = default;

 private:
  enum class Kind { kNone, kSystem, kUtf16File, kReason };
  Error(Kind kind, int code, std::string why, std::string what)
      : kind_(kind), code_(code), why_(std::move(why)), what_(std::move(what)) {}

  Kind kind_ = Kind::kNone;
  int code_ = 0;
  std::string why_;
  std::string what_;
};

}  // namespace varniskii
