// The two commands in the Qt window, as far as only the window can get
// them wrong: a click on each button runs its command, rows and the status
// line show names that arrive as UTF-8 or GBK bytes, and a click on the
// running command's button, dispatched by the event pumping, stops it.
// What the commands do is the controller's, tested in tests/app.
#include <QTest>
#include <filesystem>

#include "core/stop_flag.h"
#include "tests/app/fake_shell.h"
#include "tests/ui/window_fixture.h"

using namespace varniskii;
using namespace varniskii::test;

namespace {

QString q(const std::string& bytes) { return QString::fromStdString(bytes); }

}  // namespace

class CommandsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Names come as UTF-8 or, from Chinese Windows systems, as GBK bytes.
  void scanShowsUtf8AndGbkNames_data() {
    QTest::addColumn<QByteArray>("file_name");
    QTest::addColumn<QByteArray>("gray_name");
    QTest::newRow("utf-8") << QByteArray("测试.exe") << QByteArray("灰色");
    QTest::newRow("gbk") << QByteArray("\xB2\xE2\xCA\xD4.exe")
                         << QByteArray("\xBB\xD2\xC9\xAB");
  }

  void scanShowsUtf8AndGbkNames() {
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
    QCOMPARE(form.Button1->text(), QString("扫描"));
    QCOMPARE(shell.prompts, std::vector<std::string>{"请选择要检测软件目录"});
  }

  void signWritesTheFileAndOpensItsFolder() {
    TempDir program;
    TempDir tree;
    const std::string a = write_pe(tree / "a.exe", 1024);
    FakeShell shell;
    shell.answers = {tree.path()};
    TForm1 form(&shell, program.path());
    form.show();
    click(form.Button4);
    QCOMPARE(read_bytes(program / "newgraysoft.txt"),
             a + "|" + key_of(a) + "\r\n");
    QCOMPARE(status(form), QString("已生成文件在本软件目录下newgraysoft.txt"));
    QCOMPARE(form.Button4->text(), QString("创建灰色特征文件"));
    QCOMPARE(shell.prompts, std::vector<std::string>{"请选择有灰色软件目录"});
    QCOMPARE(shell.folders, std::vector<std::string>{program.path() + "/"});
    QCOMPARE(rows(form), std::vector<Row>{});
  }

  // The Stop click reaches the button while the walk pumps events: the
  // button reads "停止" then, and "扫描" again once the scan has wound
  // down, with no row added.
  void clickOnRunningScanStopsIt() {
    TempDir program;
    TempDir tree;
    std::string database;
    for (int i = 0; i < 6; ++i) {
      const std::string path =
          write_pe(tree / ("f" + std::to_string(i) + ".exe"), 1000 + 10 * i);
      database += "Gray|" + key_of(path) + "\r\n";
    }
    put_bytes(program / "graysoft.txt", database);
    FakeShell shell;
    shell.answers = {tree.path()};
    TForm1 form(&shell, program.path());
    form.host().set_pump_interval(std::chrono::nanoseconds(0));
    form.show();

    QString caption_while_running;
    Trigger stop(walk_under_way(form), [&] {
      caption_while_running = form.Button1->text();
      click(form.Button1);
    });
    click(form.Button1);
    QVERIFY(stop.fired());
    QCOMPARE(caption_while_running, QString("停止"));
    QCOMPARE(stop_flag.load(), std::uint8_t{1});
    QCOMPARE(rows(form), std::vector<Row>{});
    QCOMPARE(form.Button1->text(), QString("扫描"));
  }
};

QTEST_MAIN(CommandsTest)
#include "commands_test.moc"
