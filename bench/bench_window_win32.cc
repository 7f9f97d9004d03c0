// varniskii-bench-window.exe --scan DIR --db DB [--times FILE]
//                            [--stop-after ROWS]
// The Win32 window's side of the window-against-command-line figures, run
// under Wine: shows the window, runs its Scan command on DIR against DB
// exactly as a click on Button1 does (helper threads, events pumped),
// prints how many rows it listed and how long the click took, and exits.
// With --times, appends the click's seconds to FILE. With --stop-after, a
// Stop click is posted to the window once it lists ROWS rows, right after
// a pump (the worst moment: it waits for the next one), and the time from
// posting it to the command's end is printed as well, with the time until
// the pump that handled it.
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "core/signature_file.h"
#include "core/win32_support.h"
#include "app/texts.h"
#include "winui/Unit1.h"
#include "winui/screen_metrics.h"

namespace {

using Clock = std::chrono::steady_clock;

// Answers the folder chooser with DIR; opens nothing.
class FixedFolder : public varniskii::ShellServices {
 public:
  explicit FixedFolder(std::string dir) : dir_(std::move(dir)) {}
  std::optional<std::string> choose_folder(const char*) override { return dir_; }
  void open_url(const char*) override {}
  void open_folder(const std::string&) override {}

 private:
  std::string dir_;
};

int usage() {
  std::fprintf(stderr,
               "usage: varniskii-bench-window --scan DIR --db DB [--times FILE] "
               "[--stop-after ROWS]\n");
  return 2;
}

int row_count(HWND list) {
  return static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::string dir, db, times;
  long stop_after = -1;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::wstring arg = argv[i];
    const std::string value = varniskii::utf8_name(argv[i + 1]);
    if (arg == L"--scan") dir = value;
    else if (arg == L"--db") db = value;
    else if (arg == L"--times") times = value;
    else if (arg == L"--stop-after") stop_after = std::strtol(value.c_str(), nullptr, 10);
    else return usage();
  }
  if (argc % 2 == 0 || dir.empty() || db.empty()) return usage();

  // The window reads graysoft.txt from its program directory: give it a
  // fresh one holding a copy of DB.
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring program =
      std::wstring(temp) + L"varniskii-bench-" + std::to_wstring(GetCurrentProcessId());
  const std::wstring database = program + L"\\" + varniskii::wide_name(varniskii::kDatabaseName);
  if (!CreateDirectoryW(program.c_str(), nullptr) ||
      !CopyFileW(varniskii::wide_name(db).c_str(), database.c_str(), FALSE)) {
    std::fprintf(stderr, "varniskii-bench-window: cannot copy %s\n", db.c_str());
    return 2;
  }

  varniskii::make_dpi_aware();
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  FixedFolder shell(dir);
  int rows = 0, rows_at_stop = 0;
  std::chrono::duration<double> scan{}, stop{}, handled{};
  {
    varniskii::TForm1 form(&shell, varniskii::utf8_name(program));
    ShowWindow(form.handle(), SW_SHOWNORMAL);
    UpdateWindow(form.handle());
    varniskii::dispatch_waiting_messages(form.handle());
    std::optional<Clock::time_point> stop_posted, stop_handled;
    if (stop_after >= 0) {
      form.host().set_after_pump([&] {
        if (stop_posted && !stop_handled &&
            varniskii::caption_of(form.Button1) == varniskii::kScanCaption)
          stop_handled = Clock::now();
        if (stop_posted || row_count(form.ListView1) < stop_after) return;
        rows_at_stop = row_count(form.ListView1);
        stop_posted = Clock::now();
        PostMessageW(form.Button1, BM_CLICK, 0, 0);
      });
    }
    const auto start = Clock::now();
    form.Button1Click();
    const auto end = Clock::now();
    scan = end - start;
    if (stop_posted) stop = end - *stop_posted;
    if (stop_handled) handled = *stop_handled - *stop_posted;
    rows = row_count(form.ListView1);
    form.host().set_after_pump(nullptr);
  }
  CoUninitialize();
  DeleteFileW(database.c_str());
  RemoveDirectoryW(program.c_str());

  std::printf("%d rows, scan %.4f s\n", rows, scan.count());
  if (stop_after >= 0) {
    if (rows_at_stop == 0) {
      std::printf("no stop: fewer than %ld rows\n", stop_after);
    } else {
      std::printf("stop %.4f s, posted at %d rows, handled after %.4f s\n",
                  stop.count(), rows_at_stop, handled.count());
    }
  }
  if (!times.empty()) {
    std::FILE* f = _wfopen(varniskii::wide_name(times).c_str(), L"a");
    if (!f) return 2;
    std::fprintf(f, "%.6f\n", scan.count());
    std::fclose(f);
  }
  return 0;
}
