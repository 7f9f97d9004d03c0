/*
 * Decodes a name to UTF-8 where needed, then copies it one sequence at a time with a "?" for each
 * control.
 */
#include "cli/visible_text.h"

#include "core/text_encoding.h"

namespace varniskii::cli {

std::string visible_text(std::string_view bytes, TextEncoding encoding) {
  // A GBK name (a database from Chinese Windows) is shown as its text.
  std::string decoded;
  if ((encoding == TextEncoding::kCodePage || !is_valid_utf8(bytes)) &&
      !is_ascii(bytes) && text_to_utf8(bytes, encoding, decoded))
    bytes = decoded;
  std::string shown;
  shown.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    // n is 0 where no valid sequence starts: that byte is judged alone and the loop moves on by
    // one, so 9B and C2 9B each give a single "?".
    const std::size_t n = utf8_sequence_length(bytes, i);
    bool control;
    if (n == 0)
      control = c >= 0x80 && c <= 0x9F;
    else if (n == 1)
      control = c < 0x20 || c == 0x7F;
    else
      control = c == 0xC2 && static_cast<unsigned char>(bytes[i + 1]) <= 0x9F;
    if (control)
      shown += '?';
    else
      shown.append(bytes.substr(i, n == 0 ? 1 : n));
    i += n == 0 ? 1 : n;
  }
  return shown;
}

}  // namespace varniskii::cli
