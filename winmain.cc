// VarniskII on Windows: finds known grayware in unpacked software by the
// signature keys of its PE files. Opens the window and runs until it is
// closed.
#include <windows.h>
#include <objbase.h>

#include "winui/Unit1.h"
#include "winui/screen_metrics.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int show) {
  varniskii::make_dpi_aware();
  // The folder browser and the picture decoder are COM objects.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  int code = 0;
  {
    varniskii::TForm1 Form1;
    Form1.set_quit_on_destroy(true);
    ShowWindow(Form1.handle(), show);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
      if (Form1.handle() && IsDialogMessageW(Form1.handle(), &msg)) continue;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    code = static_cast<int>(msg.wParam);
  }
  CoUninitialize();
  return code;
}
