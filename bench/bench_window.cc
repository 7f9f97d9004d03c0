// varniskii-bench-window --scan DIR --db DB: runs the window's Scan command
// on DIR against DB exactly as a click on Button1 does (offscreen, helper
// threads, events pumped), prints how many rows it listed and exits. The
// benchmark script times it against varniskii-cli scan.
#include <QApplication>
#include <QTreeWidget>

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
  if (argc != 5 || std::string(argv[1]) != "--scan" ||
      std::string(argv[3]) != "--db") {
    std::fprintf(stderr, "usage: varniskii-bench-window --scan DIR --db DB\n");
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
  {
    varniskii::TForm1 form(&shell, program_dir);
    form.Button1Click();
    rows = form.ListView1->topLevelItemCount();
  }
  std::filesystem::remove_all(tmpl);
  std::printf("%d rows\n", rows);
  return 0;
}
