// The Win32 window tests run on this thread, which owns every window they
// make; COM is there for the pictures and the folder browser.
#include <gtest/gtest.h>
#include <objbase.h>

#include "winui/Unit1.h"
#include "winui/screen_metrics.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  varniskii::make_dpi_aware();
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  const int result = RUN_ALL_TESTS();
  CoUninitialize();
  return result;
}
