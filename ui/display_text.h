// Paths and grayware names are bytes: UTF-8 here, GBK in databases and
// file names that come from Chinese Windows systems. These turn them into
// text for the window's widgets.
#pragma once

#include <QString>
#include <string_view>

#include "app/texts.h"

namespace varniskii {

// UTF-8 when valid, else GBK when valid, else UTF-8 with replacement
// characters where the bytes are neither.
QString display_text(std::string_view bytes);

// A status text: the "计算 " prefix is ours (UTF-8) and is decoded apart
// from the path behind it, which may be GBK.
QString status_display_text(std::string_view bytes);

}  // namespace varniskii
