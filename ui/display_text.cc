/*
 * Decodes bytes for the widgets, using the converted form when bytes_to_utf8 succeeds.
 */
#include "ui/display_text.h"

#include <string>

#include "core/text_encoding.h"

namespace varniskii {

namespace {
QString from_utf8(std::string_view bytes) {
  return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}
}  // namespace

QString display_text(std::string_view bytes) {
  std::string utf8;
  if (bytes_to_utf8(bytes, utf8)) return from_utf8(utf8);
  return from_utf8(bytes);
}

QString status_display_text(std::string_view bytes) {
  const std::string_view prefix = kComputingPrefix;
  // Decoded whole, the UTF-8 prefix and a GBK path would be one mixed string that fits neither
  // encoding.
  if (bytes.substr(0, prefix.size()) == prefix)
    return from_utf8(prefix) + display_text(bytes.substr(prefix.size()));
  return display_text(bytes);
}

}  // namespace varniskii
