// varniskii-bench-window --scan DIR --db DB [--times FILE]: runs the
// window's Scan command on DIR against DB exactly as a click on Button1
// does (offscreen, helper threads, events pumped), prints how many rows it
// listed and how long the click took, and exits. The benchmark script
// times the whole process against varniskii-cli scan; the click's own time
// (no Qt start-up), appended to FILE as seconds, is compared as well.
#include <QApplication>
#include <QTreeWidget>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <unistd.h>

#include "core/signature_file.h"
#include "ui/Unit1.h"

namespace {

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

}  // namespace

int main(int argc, char** argv) {
  const bool times = argc == 7 && std::string(argv[5]) == "--times";
  if ((argc != 5 && !times) || std::string(argv[1]) != "--scan" ||
      std::string(argv[3]) != "--db") {
    std::fprintf(stderr,
                 "usage: varniskii-bench-window --scan DIR --db DB [--times FILE]\n");
    return 2;
  }
  const std::string dir = argv[2];
  const std::string db = std::filesystem::absolute(argv[4]).string();
  // The window reads graysoft.txt from its program directory: give it one
  // that links to DB.
  char tmpl[] = "/tmp/varniskii-bench-XXXXXX";
  if (!::mkdtemp(tmpl)) return 2;
  const std::string program_dir = std::string(tmpl) + "/";
  std::filesystem::create_symlink(db, program_dir + varniskii::kDatabaseName);

  QApplication app(argc, argv);
  FixedFolder shell(dir);
  int rows = 0;
  std::chrono::duration<double> scan{};
  {
    varniskii::TForm1 form(&shell, program_dir);
    const auto start = std::chrono::steady_clock::now();
    form.Button1Click();
    scan = std::chrono::steady_clock::now() - start;
    rows = form.ListView1->topLevelItemCount();
  }
  std::filesystem::remove_all(tmpl);
  std::printf("%d rows, scan %.4f s\n", rows, scan.count());
  if (times) {
    std::FILE* f = std::fopen(argv[6], "a");
    if (!f) return 2;
    std::fprintf(f, "%.6f\n", scan.count());
    std::fclose(f);
  }
  return 0;
}
