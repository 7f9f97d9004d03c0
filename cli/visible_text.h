// Names as they may be shown on a terminal. File and grayware names are
// bytes: UTF-8, or GBK (on Windows, the ANSI code page), which is shown
// decoded to UTF-8; a grayware name is read in its file's encoding. Control bytes in them would move the cursor, erase
// lines or hide text, so a name could wipe out the finding above it. Every
// C0 control byte (CR, LF and TAB included), DEL, and every C1 control, be
// it U+0080-U+009F in UTF-8 (C2 80-C2 9F) or a byte 0x80-0x9F that is no
// part of valid UTF-8 or GBK, is shown as one "?". All else passes
// unchanged; --json is the lossless form.
#pragma once

#include <string>
#include <string_view>

#include "core/text_encoding.h"

namespace varniskii::cli {

std::string visible_text(std::string_view bytes,
                         TextEncoding encoding = TextEncoding::kUtf8);

}  // namespace varniskii::cli
