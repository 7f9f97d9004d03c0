/*
 * Builds the message for an Error: text() puts the name of what failed, if given, before the
 * reason why() picks by kind.
 */
#include "core/error.h"

#include "core/file_io.h"

namespace varniskii {

std::string Error::why() const {
  switch (kind_) {
    case Kind::kNone: return {};
    case Kind::kSystem: return error_text(code_);
    case Kind::kUtf16File: return "UTF-16 database: save it as UTF-8 or ANSI";
    case Kind::kReason: return why_;
  }
  return {};
}

std::string Error::text() const {
  return what_.empty() ? why() : what_ + ": " + why();
}

}  // namespace varniskii
