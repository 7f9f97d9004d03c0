// The signature-file command: newgraysoft.txt in the program directory
// (or the user's data folder), the status text, that folder opened;
// nothing collected; a save that fails; Stop mid-walk.
#include <QTest>

#include "tests/ui/fake_shell.h"
#include "tests/ui/window_fixture.h"

using namespace varniskii;
using namespace varniskii::test;

namespace {

const QString kGenerated = "已生成文件在本软件目录下newgraysoft.txt";
const QString kNotWritten = "无法写入文件newgraysoft.txt";

std::string line(const std::string& path) { return path + "|" + key_of(path); }

}  // namespace

class SignCommandTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Root files before the subdirectory's; a second run replaces the file.
  void writesLinesInWalkOrderAndOpensProgramFolder() {
    TempDir program;
    TempDir tree;
    std::filesystem::create_directory(tree / "sub");
    const std::string a = write_pe(tree / "a.exe", 1024);
    const std::string b = write_pe(tree / "sub/b.dll", 1100);
    put_bytes(tree / "readme.txt", std::string(400, 'x'));
    TempDir second;
    const std::string c = write_pe(second / "c.exe", 1200);

    FakeShell shell;
    shell.answers = {tree.path(), second.path()};
    TForm1 form(&shell, program.path());
    form.show();
    click(form.Button4);
    const std::string file = program / "newgraysoft.txt";
    QCOMPARE(read_bytes(file), line(a) + "\r\n" + line(b) + "\r\n");
    QCOMPARE(status(form), kGenerated);
    QCOMPARE(form.Button4->text(), QString("创建灰色特征文件"));
    QCOMPARE(shell.prompts,
             std::vector<std::string>{"请选择有灰色软件目录"});
    QCOMPARE(shell.folders, std::vector<std::string>{program.path() + "/"});

    click(form.Button4);
    QCOMPARE(read_bytes(file), line(c) + "\r\n");
    QCOMPARE(shell.folders.size(), size_t{2});
    QCOMPARE(rows(form), std::vector<Row>{});
  }

  // Files the walk could not read are left out of the file, and the status
  // line says how many; the next run, of a tree it reads whole, shows the
  // plain message again.
  void unreadableFilesAreCounted() {
    TempDir program;
    TempDir tree;
    TempDir clean;
    const std::string a = write_pe(tree / "a.exe", 1024);
    if (!link_unreadable_file(tree / "denied1.exe") ||
        !link_unreadable_file(tree / "denied2.exe"))
      QSKIP("a write-only sysctl file is readable here");
    const std::string b = write_pe(clean / "b.exe", 1100);
    FakeShell shell;
    shell.answers = {tree.path(), clean.path()};
    TForm1 form(&shell, program.path());
    form.show();
    click(form.Button4);
    const std::string file = program / "newgraysoft.txt";
    QCOMPARE(read_bytes(file), line(a) + "\r\n");
    QCOMPARE(status(form), kGenerated + "；无法读取 2 个文件或目录");
    QCOMPARE(shell.folders, std::vector<std::string>{program.path() + "/"});

    click(form.Button4);
    QCOMPARE(read_bytes(file), line(b) + "\r\n");
    QCOMPARE(status(form), kGenerated);
  }

  // An installed window keeps its files in the user's data folder: made
  // on first use, named whole on the status line, opened afterwards. A
  // save that fails there names the whole path too.
  void dataFolderAwayFromTheProgram() {
    TempDir home;
    TempDir tree;
    const std::string a = write_pe(tree / "a.exe", 1024);
    const std::string data = home / ".local/share/varniskii/";
    FakeShell shell;
    shell.answers = {tree.path(), tree.path()};
    TForm1 form(&shell, SignatureFolder{data, false});
    form.show();
    click(form.Button4);
    QCOMPARE(read_bytes(data + "newgraysoft.txt"), line(a) + "\r\n");
    QCOMPARE(status(form),
             QString::fromStdString("已生成文件" + data + "newgraysoft.txt"));
    QCOMPARE(shell.folders, std::vector<std::string>{data});

    std::filesystem::remove_all(home / ".local");
    put_bytes(home / ".local", "a file in the way");
    click(form.Button4);
    QCOMPARE(status(form),
             QString::fromStdString("无法写入文件" + data + "newgraysoft.txt"));
  }

  void nothingCollectedKeepsEarlierFile() {
    TempDir program;
    TempDir tree;
    put_bytes(tree / "readme.txt", std::string(400, 'x'));
    put_bytes(program / "newgraysoft.txt", "earlier|1\r\n");
    FakeShell shell;
    shell.answers = {tree.path()};
    TForm1 form(&shell, program.path());
    form.show();
    click(form.Button4);
    QCOMPARE(read_bytes(program / "newgraysoft.txt"), std::string("earlier|1\r\n"));
    QCOMPARE(status(form), kGenerated);
    QCOMPARE(shell.folders, std::vector<std::string>{program.path() + "/"});
  }

  void cancelChangesNothing() {
    TempDir program;
    FakeShell shell;
    TForm1 form(&shell, program.path());
    form.show();
    click(form.Button4);
    QCOMPARE(shell.prompts.size(), size_t{1});
    QVERIFY(!std::filesystem::exists(program / "newgraysoft.txt"));
    QCOMPARE(status(form), QString());
    QVERIFY(shell.folders.empty());
  }

  void failedSaveIsReported_data() {
    QTest::addColumn<bool>("missing_folder");
    QTest::newRow("program folder gone") << true;
    QTest::newRow("file size limit") << false;
  }

  // A failed save says so on the status line, and an earlier file stays.
  void failedSaveIsReported() {
    QFETCH(bool, missing_folder);
    TempDir program;
    TempDir tree;
    write_pe(tree / "a.exe", 1024);
    const std::string dir = missing_folder ? program / "gone" : program.path();
    if (!missing_folder) put_bytes(dir + "/newgraysoft.txt", "earlier|1\r\n");
    FakeShell shell;
    shell.answers = {tree.path()};
    TForm1 form(&shell, dir);
    form.show();
    {
      FileSizeLimit limit(missing_folder ? RLIM_INFINITY : 4);
      click(form.Button4);
    }
    QCOMPARE(status(form), kNotWritten);
    QCOMPARE(form.Button4->text(), QString("创建灰色特征文件"));
    if (!missing_folder)
      QCOMPARE(read_bytes(dir + "/newgraysoft.txt"), std::string("earlier|1\r\n"));
    QCOMPARE(std::distance(std::filesystem::directory_iterator(program.path()),
                           std::filesystem::directory_iterator()),
             missing_folder ? 0 : 1);
  }

  // A stopped run saves what it collected so far: the start of the full
  // list. The message and the folder come as after a complete run.
  void stopDuringWalkSavesWhatWasCollected() {
    TempDir program;
    TempDir tree;
    for (int i = 0; i < 6; ++i)
      write_pe(tree / ("f" + std::to_string(i) + ".exe"), 1000 + 10 * i);
    FakeShell shell;
    shell.answers = {tree.path(), tree.path()};
    TForm1 form(&shell, program.path());
    form.host().set_pump_interval(std::chrono::nanoseconds(0));
    form.show();
    const std::string file = program / "newgraysoft.txt";

    Trigger stop(walk_under_way(form), [&] { click(form.Button4); });
    click(form.Button4);
    QVERIFY(stop.fired());
    const std::string stopped = read_bytes(file);
    QCOMPARE(form.Button4->text(), QString("创建灰色特征文件"));
    QCOMPARE(status(form), kGenerated);
    QCOMPARE(shell.folders.size(), size_t{1});
    QCOMPARE(shell.prompts.size(), size_t{1});

    click(form.Button4);
    const std::string full = read_bytes(file);
    QCOMPARE(std::count(full.begin(), full.end(), '\n'), 6);
    QVERIFY(!stopped.empty());
    QVERIFY(stopped.size() < full.size());
    QCOMPARE(full.substr(0, stopped.size()), stopped);
  }
};

QTEST_MAIN(SignCommandTest)
#include "sign_command_test.moc"
