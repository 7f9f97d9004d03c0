// varniskii-bench-window --scan DIR --db DB [--times FILE] [--stop-after ROWS]
// runs the window's Scan command on DIR against DB exactly as a click on
// Button1 does (shown, offscreen, helper threads, events pumped), prints
// how many rows it listed and how long the click took, and exits. The
// benchmark scripts time the whole process against varniskii-cli scan;
// the click's own time (no Qt start-up), appended to FILE as seconds, is
// compared as well. With --stop-after, a Stop click is posted to the
// window once it lists ROWS rows, from inside a pump (it waits for the
// next one), and the time from posting it to the command's end is printed,
// with the time until the pump that handled it.
#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <unistd.h>

#include "core/signature_file.h"
#include "app/texts.h"
#include "ui/Unit1.h"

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

}  // namespace

int main(int argc, char** argv) {
  std::string dir, db_arg, times;
  long stop_after = -1;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i], value = argv[i + 1];
    if (arg == "--scan") dir = value;
    else if (arg == "--db") db_arg = value;
    else if (arg == "--times") times = value;
    else if (arg == "--stop-after") stop_after = std::strtol(value.c_str(), nullptr, 10);
    else return usage();
  }
  if (argc % 2 == 0 || dir.empty() || db_arg.empty()) return usage();
  const std::string db = std::filesystem::absolute(db_arg).string();
  // The window reads graysoft.txt from its program directory: give it one
  // that links to DB.
  char tmpl[] = "/tmp/varniskii-bench-XXXXXX";
  if (!::mkdtemp(tmpl)) return 2;
  const std::string program_dir = std::string(tmpl) + "/";
  std::filesystem::create_symlink(db, program_dir + varniskii::kDatabaseName);

  QApplication app(argc, argv);
  FixedFolder shell(dir);
  int rows = 0, rows_at_stop = 0;
  std::chrono::duration<double> scan{}, stop{}, handled{};
  {
    varniskii::TForm1 form(&shell, program_dir);
    form.show();
    QApplication::processEvents();
    std::optional<Clock::time_point> stop_posted, stop_handled;
    QTimer watch;
    if (stop_after >= 0) {
      QObject::connect(&watch, &QTimer::timeout, [&] {
        if (stop_posted && !stop_handled &&
            form.Button1->text() == QString::fromUtf8(varniskii::kScanCaption))
          stop_handled = Clock::now();
        if (stop_posted || form.ListView1->topLevelItemCount() < stop_after)
          return;
        rows_at_stop = form.ListView1->topLevelItemCount();
        stop_posted = Clock::now();
        QMetaObject::invokeMethod(form.Button1, &QPushButton::click,
                                  Qt::QueuedConnection);
      });
      watch.start(0);
    }
    const auto start = Clock::now();
    form.Button1Click();
    const auto end = Clock::now();
    watch.stop();
    scan = end - start;
    if (stop_posted) stop = end - *stop_posted;
    if (stop_handled) handled = *stop_handled - *stop_posted;
    rows = form.ListView1->topLevelItemCount();
  }
  std::filesystem::remove_all(tmpl);
  std::printf("%d rows, scan %.4f s\n", rows, scan.count());
  if (stop_after >= 0) {
    if (rows_at_stop == 0)
      std::printf("no stop: fewer than %ld rows\n", stop_after);
    else
      std::printf("stop %.4f s, posted at %d rows, handled after %.4f s\n",
                  stop.count(), rows_at_stop, handled.count());
  }
  if (!times.empty()) {
    std::FILE* f = std::fopen(times.c_str(), "a");
    if (!f) return 2;
    std::fprintf(f, "%.6f\n", scan.count());
    std::fclose(f);
  }
  return 0;
}
