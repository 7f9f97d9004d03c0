/*
 * Walks the input one UTF-8 sequence at a time to build a quoted JSON string. The display reading
 * is first converted to UTF-8 and then goes through the same escaping.
 */
#include "cli/json_text.h"

#include "core/text_encoding.h"

#include <cstdint>
#include <cstdio>

namespace varniskii::cli {

namespace {

void append_escaped_char(std::string& out, unsigned char c) {
  switch (c) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    default: break;
  }
  if (c < 0x20) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\u%04x", c);
    out += buf;
  } else {
    out += static_cast<char>(c);
  }
}

}  // namespace

std::string json_string(std::string_view bytes) {
  std::string out = "\"";
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t n = utf8_sequence_length(bytes, i);
    if (n == 0) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\udc%02x",
                    static_cast<unsigned char>(bytes[i]));
      out += buf;
      ++i;
      continue;
    }
    if (n == 1)
      append_escaped_char(out, static_cast<unsigned char>(bytes[i]));
    else
      out.append(bytes.substr(i, n));
    i += n;
  }
  out += '"';
  return out;
}

std::string json_reading(std::string_view bytes, TextEncoding encoding) {
  std::string text;
  if (encoding == TextEncoding::kUtf8 && is_valid_utf8(bytes)) return {};
  // The comparison comes last because text is filled by the conversion before it; an unchanged
  // result adds nothing to show.
  if (is_ascii(bytes) || !text_to_utf8(bytes, encoding, text) || text == bytes)
    return {};
  return json_string(text);
}

}  // namespace varniskii::cli
