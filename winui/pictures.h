// The About tab's pictures: JPEG files built into the program as resources
// and decoded with the Windows Imaging Component. COM must be initialised
// on the calling thread.
#pragma once

#include <windows.h>

namespace varniskii {

// Resource ids (RCDATA) of the pictures.
inline constexpr int kBannerPicture = 101;
inline constexpr int kSponsorPicture = 102;

// The picture resource id scaled to dpi (96 is its own size), as a
// bitmap the caller owns; null when it cannot be decoded.
HBITMAP load_picture(int id, UINT dpi);

// The bitmap's size in pixels; 0 x 0 for none.
SIZE bitmap_size(HBITMAP bitmap);

}  // namespace varniskii
