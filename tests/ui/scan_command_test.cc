// The scan command: rows for the files whose keys are in graysoft.txt,
// appended run after run; cancel; nothing collected; Stop mid-walk; names
// that arrive as GBK bytes.
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <memory>

#include "core/stop_flag.h"
#include "tests/ui/fake_shell.h"
#include "tests/ui/window_fixture.h"

using namespace varniskii;
using namespace varniskii::test;

namespace {

QString q(const std::string& bytes) { return QString::fromStdString(bytes); }

// Six PE files in tree, each listed as "Gray" in program's database.
void list_six_files(const TempDir& tree, const TempDir& program) {
  std::string database;
  for (int i = 0; i < 6; ++i) {
    const std::string path =
        write_pe(tree / ("f" + std::to_string(i) + ".exe"), 1000 + 10 * i);
    database += "Gray|" + key_of(path) + "\r\n";
  }
  put_bytes(program / "graysoft.txt", database);
}

// A shown window over six listed files that pumps events on every call;
// its folder chooser answers the tree twice.
struct SixListedFiles {
  TempDir program;
  TempDir tree;
  FakeShell shell;
  std::unique_ptr<TForm1> form;
  SixListedFiles() {
    list_six_files(tree, program);
    shell.answers = {tree.path(), tree.path()};
    form = std::make_unique<TForm1>(&shell, program.path());
    form->host().set_pump_interval(std::chrono::nanoseconds(0));
    form->show();
  }
};

// True while this process holds path open: the database read is under way.
bool held_open(const std::string& path) {
  const auto wanted = std::filesystem::canonical(path);
  std::error_code ec;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
    if (std::filesystem::read_symlink(fd.path(), ec) == wanted) return true;
  }
  return false;
}

}  // namespace

class ScanCommandTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Root files come before the subdirectory's, so the row order is fixed.
  // b.dll's key is listed twice: the first name wins. c.exe is unknown.
  void listsKnownFilesAndAppendsOnEveryRun() {
    TempDir program;
    TempDir tree;
    std::filesystem::create_directory(tree / "sub");
    const std::string a = write_pe(tree / "a.exe", 1024);
    const std::string b = write_pe(tree / "sub/b.dll", 1100);
    write_pe(tree / "sub/c.exe", 1200);
    put_bytes(tree / "notes.txt", std::string(400, 'x'));
    put_bytes(program / "graysoft.txt", "Alpha|" + key_of(a) + "\r\nBeta|" +
                                            key_of(b) + "\r\nGamma|" +
                                            key_of(b) + "\r\n");

    FakeShell shell;
    shell.answers = {tree.path(), tree.path()};
    TForm1 form(&shell, program.path());
    form.show();
    click(form.Button1);
    const std::vector<Row> once = {{q(a), "Alpha"}, {q(b), "Beta"}};
    QCOMPARE(rows(form), once);
    QCOMPARE(form.Button1->text(), QString("扫描"));
    // The walk's last progress text stays.
    QVERIFY(status(form).startsWith(q("计算 " + tree.path() + "/sub/")));

    click(form.Button1);
    const std::vector<Row> twice = {once[0], once[1], once[0], once[1]};
    QCOMPARE(rows(form), twice);
    QCOMPARE(shell.prompts,
             std::vector<std::string>(2, "请选择要检测软件目录"));
    QVERIFY(shell.folders.empty());
  }

  void noFolderChangesNothing_data() {
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<QString>("answer");
    QTest::newRow("cancelled") << true << "";
    QTest::newRow("a file") << false << "graysoft.txt";
    QTest::newRow("missing") << false << "missing";
  }

  void noFolderChangesNothing() {
    QFETCH(bool, cancel);
    QFETCH(QString, answer);
    TempDir program;
    write_pe(program / "a.exe", 1024);
    put_bytes(program / "graysoft.txt", "Alpha|" + key_of(program / "a.exe"));
    FakeShell shell;
    shell.answers = {program.path()};
    if (cancel)
      shell.answers.push_back(std::nullopt);
    else
      shell.answers.push_back(program / answer.toStdString());
    TForm1 form(&shell, program.path());
    form.show();
    click(form.Button1);
    const std::vector<Row> before = rows(form);
    QCOMPARE(before.size(), size_t{1});
    const QString status_before = status(form);

    stop_flag = 1;
    click(form.Button1);
    QCOMPARE(stop_flag.load(), std::uint8_t{1});
    QCOMPARE(rows(form), before);
    QCOMPARE(status(form), status_before);
    QCOMPARE(form.Button1->text(), QString("扫描"));
    QCOMPARE(shell.prompts.size(), size_t{2});
  }

  // setup has no dot and is never examined; tiny.exe is under 300 bytes.
  void nothingCollectedAddsNoRows() {
    TempDir program;
    TempDir tree;
    const std::string tiny =
        write_file(tree / "tiny.exe", PeBuilder().entry_point(0x100).size(299).build());
    write_pe(tree / "setup", 1024);
    put_bytes(program / "graysoft.txt", "Setup|" + key_of(tree / "setup") +
                                            "\r\nTiny|" + key_of(tiny) +
                                            "\r\n");
    FakeShell shell;
    shell.answers = {tree.path()};
    TForm1 form(&shell, program.path());
    form.show();
    click(form.Button1);
    QCOMPARE(rows(form), std::vector<Row>{});
    QCOMPARE(form.Button1->text(), QString("扫描"));
    QCOMPARE(status(form), q("计算 " + tiny));
  }

  // The Stop click lands while the walk pumps events: the nested handler
  // restores the caption, the walk and matching stop, no row is added. A
  // later scan of the same tree finds every file.
  void stopDuringWalkAddsNoRows() {
    SixListedFiles six;
    TForm1& form = *six.form;
    FakeShell& shell = six.shell;

    QString caption_while_running;
    Trigger stop(walk_under_way(form), [&] {
      caption_while_running = form.Button1->text();
      click(form.Button1);
    });
    click(form.Button1);
    QVERIFY(stop.fired());
    QCOMPARE(caption_while_running, QString("停止"));
    QCOMPARE(rows(form), std::vector<Row>{});
    QCOMPARE(form.Button1->text(), QString("扫描"));
    QCOMPARE(shell.prompts.size(), size_t{1});

    click(form.Button1);
    QCOMPARE(rows(form).size(), size_t{6});
  }

  // f0.exe's key is on the database's first line; the Stop lands while the
  // rest is still being read. The row found before it stays, and the
  // caption reads "扫描" again.
  void stopDuringDatabaseReadKeepsFoundRows() {
    TempDir program;
    TempDir tree;
    std::filesystem::create_directory(tree / "sub");
    const std::string f0 = write_pe(tree / "f0.exe", 1000);
    write_pe(tree / "sub/f1.exe", 1010);
    std::string database = "Gray|" + key_of(f0) + "\r\n";
    for (int i = 0; i < 200000; ++i)
      database += "Other" + std::to_string(i) + "|1234567\r\n";
    put_bytes(program / "graysoft.txt", database);
    FakeShell shell;
    shell.answers = {tree.path()};
    TForm1 form(&shell, program.path());
    form.host().set_pump_interval(std::chrono::nanoseconds(0));
    form.show();

    const std::string db = program / "graysoft.txt";
    Trigger stop([&] { return held_open(db); }, [&] { click(form.Button1); });
    click(form.Button1);
    QVERIFY(stop.fired());
    QCOMPARE(rows(form), (std::vector<Row>{{q(f0), "Gray"}}));
    QCOMPARE(form.Button1->text(), QString("扫描"));
  }

  // While a scan runs, the other command's button starts nothing: its
  // folder prompt never shows and the Stop already clicked holds.
  void otherCommandDoesNotStartWhileScanRuns() {
    SixListedFiles six;
    TForm1& form = *six.form;
    FakeShell& shell = six.shell;

    Trigger clicks(walk_under_way(form), [&] {
      click(form.Button1);  // Stop
      click(form.Button4);
      QCOMPARE(form.Button4->text(), QString("创建灰色特征文件"));
    });
    click(form.Button1);
    QVERIFY(clicks.fired());
    QCOMPARE(shell.prompts, std::vector<std::string>{"请选择要检测软件目录"});
    QCOMPARE(stop_flag.load(), std::uint8_t{1});
    QCOMPARE(rows(form), std::vector<Row>{});
    QVERIFY(!std::filesystem::exists(six.program / "newgraysoft.txt"));
    QCOMPARE(form.Button1->text(), QString("扫描"));
  }

  // Files the walk could not read make the status line say how many, in
  // place of the last progress text; a.exe still gives its row. The next
  // scan, of a tree it reads whole, shows its progress text again.
  void unreadableFilesAreCounted() {
    TempDir program;
    TempDir tree;
    TempDir clean;
    const std::string a = write_pe(tree / "a.exe", 1024);
    if (!link_unreadable_file(tree / "denied1.exe") ||
        !link_unreadable_file(tree / "denied2.exe"))
      QSKIP("a write-only sysctl file is readable here");
    const std::string b = write_pe(clean / "b.exe", 1100);
    put_bytes(program / "graysoft.txt", "Alpha|" + key_of(a) + "\r\n");
    FakeShell shell;
    shell.answers = {tree.path(), clean.path()};
    TForm1 form(&shell, program.path());
    form.show();
    click(form.Button1);
    QCOMPARE(rows(form), (std::vector<Row>{{q(a), "Alpha"}}));
    QCOMPARE(status(form), QString("无法读取 2 个文件或目录"));
    QCOMPARE(form.Button1->text(), QString("扫描"));

    click(form.Button1);
    QCOMPARE(status(form), q("计算 " + b));
  }

  // Names come as UTF-8 or, from Chinese Windows systems, as GBK bytes.
  void showsUtf8AndGbkNames_data() {
    QTest::addColumn<QByteArray>("file_name");
    QTest::addColumn<QByteArray>("gray_name");
    QTest::newRow("utf-8") << QByteArray("测试.exe") << QByteArray("灰色");
    QTest::newRow("gbk") << QByteArray("\xB2\xE2\xCA\xD4.exe")
                         << QByteArray("\xBB\xD2\xC9\xAB");
  }

  void showsUtf8AndGbkNames() {
    QFETCH(QByteArray, file_name);
    QFETCH(QByteArray, gray_name);
    TempDir program;
    TempDir tree;
    const std::string path = write_pe(tree / file_name.toStdString(), 1024);
    put_bytes(program / "graysoft.txt",
              gray_name.toStdString() + "|" + key_of(path) + "\r\n");
    FakeShell shell;
    shell.answers = {tree.path()};
    TForm1 form(&shell, program.path());
    form.show();
    click(form.Button1);
    QCOMPARE(rows(form),
             (std::vector<Row>{{q(tree.path() + "/测试.exe"), "灰色"}}));
    QCOMPARE(status(form), q("计算 " + tree.path() + "/测试.exe"));
  }

  // A database saved on Linux (LF line ends) works. One saved as UTF-16
  // ("Unicode" in Notepad), or none at all, matches nothing: the status
  // line says why, as the command line refuses it.
  void databaseStates_data() {
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("expected");
    QTest::newRow("lf-only") << "lf-only" << "";
    QTest::newRow("utf-16")
        << "utf-16" << "graysoft.txt 是 UTF-16 编码，请另存为 ANSI 或 UTF-8";
    QTest::newRow("missing") << "missing" << "本软件目录下没有graysoft.txt";
    QTest::newRow("unreadable") << "unreadable" << "无法读取文件graysoft.txt";
  }

  void databaseStates() {
    QFETCH(QString, state);
    QFETCH(QString, expected);
    TempDir program;
    TempDir tree;
    const std::string a = write_pe(tree / "a.exe", 1024);
    const std::string b = write_pe(tree / "b.exe", 1100);
    const std::string lines = "Alpha|" + key_of(a) + "\nBeta|" + key_of(b) + "\n";
    std::string bytes = lines;
    if (state == "utf-16") {
      bytes = "\xFF\xFE";
      for (char c : lines) bytes += std::string{c, '\0'};
    }
    if (state == "unreadable")  // a folder where the file should be
      std::filesystem::create_directory(program / "graysoft.txt");
    else if (state != "missing")
      put_bytes(program / "graysoft.txt", bytes);
    FakeShell shell;
    shell.answers = {tree.path()};
    TForm1 form(&shell, program.path());
    form.show();
    click(form.Button1);
    QCOMPARE(form.Button1->text(), QString("扫描"));
    if (expected.isEmpty()) {
      std::vector<Row> found = rows(form);
      std::sort(found.begin(), found.end());
      QCOMPARE(found, (std::vector<Row>{{q(a), "Alpha"}, {q(b), "Beta"}}));
      QVERIFY(status(form).startsWith("计算 "));
    } else {
      QVERIFY(rows(form).empty());
      QCOMPARE(status(form), expected);
    }
  }

  // Installed, the database lives in the data folder: the status line
  // names the file looked for, not the program's folder.
  void missingDatabaseInTheDataFolderIsNamed() {
    TempDir home;
    TempDir tree;
    write_pe(tree / "a.exe", 1024);
    const std::string data = home / ".local/share/varniskii/";
    FakeShell shell;
    shell.answers = {tree.path()};
    TForm1 form(&shell, SignatureFolder{data, false});
    form.show();
    click(form.Button1);
    QVERIFY(rows(form).empty());
    QCOMPARE(status(form),
             QString::fromStdString("没有文件" + data + "graysoft.txt"));
  }
};

QTEST_MAIN(ScanCommandTest)
#include "scan_command_test.moc"
