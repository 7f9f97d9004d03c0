// The window as it opens, the help box, the About tab's links, and closing
// the window while a command runs.
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QTabWidget>
#include <QTest>

#include "app/layout.h"
#include "app/links.h"
#include "app/texts.h"
#include "tests/app/fake_shell.h"
#include "tests/ui/window_fixture.h"

using namespace varniskii;
using namespace varniskii::test;

// Each test builds a fresh TForm1 over a FakeShell, which supplies folder answers and records
// prompts, folders and URLs, then reads the outcome from the widgets or from that record. A slot
// ending in _data supplies rows, and the slot of the same name runs once for each. The help box
// and a running command both hold up the click that started them, so those tests arm a Trigger
// first; its action runs inside that click, and fired() is checked afterwards so that a test
// cannot pass with the action skipped.
class MainWindowTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void opensOnEmptyScanTab() {
    FakeShell shell;
    TForm1 form(&shell, "/nonexistent/");
    form.show();
    QCOMPARE(form.windowTitle(), QString("VarniskII 1.0"));
    // frameGeometry includes the title bar and borders, so the layout's numbers describe the outer
    // window, not its client area.
    QCOMPARE(form.frameGeometry(),
             QRect(layout::kForm.left, layout::kForm.top, layout::kForm.width,
                   layout::kForm.height));
    auto* pages = form.findChild<QTabWidget*>("PageControl1");
    QVERIFY(pages);
    QCOMPARE(pages->currentWidget(), form.findChild<QWidget*>("TabSheet1"));
    QCOMPARE(pages->tabText(0), QString("扫描"));
    QCOMPARE(pages->tabText(1), QString("关于"));
    auto* list = form.findChild<QTreeWidget*>("ListView1");
    QVERIFY(list);
    QCOMPARE(list->topLevelItemCount(), 0);
    QCOMPARE(list->columnCount(), 2);
    QCOMPARE(list->headerItem()->text(0), QString("文件名"));
    QCOMPARE(list->headerItem()->text(1), QString("灰色软件名"));
    QCOMPARE(list->columnWidth(0), layout::kColumnWidth);
    QCOMPARE(list->columnWidth(1), layout::kColumnWidth);
    auto* status_bar = form.findChild<QStatusBar*>("StatusBar1");
    QVERIFY(status_bar);
    QCOMPARE(status_bar->currentMessage(), QString());
    QCOMPARE(status_bar->height(), layout::kStatusHeight);
    // Both bottoms are inclusive: in a form 400 high, a bar 20 high at top 380 ends at 399, as
    // does the form's rect.
    QCOMPARE(status_bar->geometry().bottom(), form.rect().bottom());
    QCOMPARE(form.findChild<QWidget*>("Panel1")->height(), layout::kPanelHeight);
  }

  // Places come from the layout table both windows share.
  void controlsSitWhereLaidOut_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QRect>("place");
    const auto rect = [](const layout::Place& p) {
      return QRect(p.left, p.top, p.width, p.height);
    };
    // A width of -1 marks a row that fixes only the position; the test then skips the size check.
    const auto spot = [](const layout::Spot& s) {
      return QRect(s.left, s.top, -1, -1);
    };
    QTest::newRow("Button2") << "Button2" << kHelpCaption << rect(layout::kButton2);
    QTest::newRow("Button4") << "Button4" << kSignCaption << rect(layout::kButton4);
    QTest::newRow("Button1") << "Button1" << kScanCaption << rect(layout::kButton1);
    QTest::newRow("Button3") << "Button3" << kSourceCaption << rect(layout::kButton3);
    // The pictures take the size of the built-in artwork.
    QTest::newRow("Image1") << "Image1" << ""
                            << QRect(QPoint(layout::kImage1.left, layout::kImage1.top),
                                     QSize(468, 60));
    QTest::newRow("Image2") << "Image2" << ""
                            << QRect(QPoint(layout::kImage2.left, layout::kImage2.top),
                                     QSize(200, 50));
    QTest::newRow("Label1") << "Label1" << kSponsorCaption << spot(layout::kLabel1);
    QTest::newRow("Label2") << "Label2" << links::kSponsorAccount
                            << spot(layout::kLabel2);
  }

  void controlsSitWhereLaidOut() {
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(QRect, place);
    FakeShell shell;
    TForm1 form(&shell, "/nonexistent/");
    form.show();
    // Looked up as a plain QWidget because the rows mix buttons and labels; the casts below pick
    // the check that fits.
    auto* widget = form.findChild<QWidget*>(name);
    QVERIFY(widget);
    if (auto* button = qobject_cast<QPushButton*>(widget))
      QCOMPARE(button->text(), caption);
    if (auto* label = qobject_cast<QLabel*>(widget)) {
      // Only the picture rows have an empty caption, so for them the label must hold a pixmap
      // instead of text.
      if (caption.isEmpty())
        QVERIFY(!label->pixmap().isNull());
      else
        QCOMPARE(label->text(), caption);
    }
    // pos() is relative to the parent widget, so each place counts from the control's own
    // container, not from the window.
    QCOMPARE(widget->pos(), place.topLeft());
    if (place.width() >= 0) QCOMPARE(widget->size(), place.size());
  }

  void sponsorAccountIsLargeAndRed() {
    FakeShell shell;
    TForm1 form(&shell, "/nonexistent/");
    // pixelSize() is -1 for a font sized in points, so this also requires a size set in pixels.
    QCOMPARE(form.Label2->font().pixelSize(), layout::kLabel2FontHeight);
    QCOMPARE(form.Label2->palette().color(QPalette::WindowText),
             QColor(Qt::red));
  }

  void tabOrderOnPanelIsScanHelpSign() {
    FakeShell shell;
    TForm1 form(&shell, "/nonexistent/");
    form.show();
    std::vector<QWidget*> order;
    QWidget* w = form.Button1;
    // The focus chain is a ring. The body must run once before the test, since w starts at
    // Button1, and the walk ends on coming back there; other widgets are passed over.
    do {
      if (w == form.Button1 || w == form.Button2 || w == form.Button4)
        order.push_back(w);
      w = w->nextInFocusChain();
    } while (w != form.Button1);
    QCOMPARE(order,
             (std::vector<QWidget*>{form.Button1, form.Button2, form.Button4}));
  }

  void helpBoxShowsFourLinesAndOneButton() {
    FakeShell shell;
    TForm1 form(&shell, "/nonexistent/");
    form.show();
    QString shown;
    int buttons = -1;
    Trigger close_box(
        [] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); },
        [&] {
          // Read while the box is open, because the checks run only after it has closed.
          auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
          shown = box->text();
          buttons = static_cast<int>(box->buttons().size());
          // Closing the box is what lets the click on Button2 return; without it the test would
          // hang there.
          box->button(QMessageBox::Ok)->click();
        });
    click(form.Button2);
    QVERIFY(close_box.fired());
    QCOMPARE(shown.split('\n'),
             QStringList({"请将要检测的软件解压到一个目录下再扫描",
                          "自升级定义说明，将有捆绑的软件放到一个目录里，",
                          "用本软件制作灰色特征库选择后生成一个文件newgraysoft.txt",
                          "用计事本将该文件中|之前文件名改成灰色软件名称"}));
    QCOMPARE(buttons, 1);
  }

  void linksOpenTheirPages_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("url");
    QTest::newRow("information source") << "Button3" << links::kInformationSource;
    QTest::newRow("banner") << "Image1" << links::kHomePage;
    QTest::newRow("sponsor picture") << "Image2" << links::kPayPalChina;
  }

  void linksOpenTheirPages() {
    QFETCH(QString, control);
    QFETCH(QString, url);
    FakeShell shell;
    TForm1 form(&shell, "/nonexistent/");
    form.show();
    // Controls on a tab page that is not current are hidden, and the form opens on TabSheet1, so
    // the other page is brought forward before the click.
    form.PageControl1->setCurrentWidget(form.TabSheet2);
    click(form.findChild<QWidget*>(control));
    QCOMPARE(shell.urls, std::vector<std::string>{url.toStdString()});
    QVERIFY(shell.folders.empty());
  }

  // Closing mid-command winds the command down and then closes: the window
  // outlives every handler that still uses it.
  void closeWhileRunning_data() {
    QTest::addColumn<QString>("button");
    QTest::newRow("scan") << "Button1";
    QTest::newRow("signature file") << "Button4";
  }

  void closeWhileRunning() {
    QFETCH(QString, button);
    TempDir program;
    TempDir tree;
    for (int i = 0; i < 6; ++i)
      write_pe(tree / ("f" + std::to_string(i) + ".exe"), 1000 + 10 * i);
    // All six files are listed, so a scan that ran to its end despite the close would add rows and
    // fail the zero count below.
    std::string database;
    for (int i = 0; i < 6; ++i)
      database += "Gray|" + key_of(tree / ("f" + std::to_string(i) + ".exe")) + "\r\n";
    put_bytes(program / "graysoft.txt", database);

    FakeShell shell;
    shell.answers = {tree.path()};
    // On the heap because WA_DeleteOnClose makes Qt delete the window; QPointer turns null when
    // that happens, which the last check relies on.
    QPointer<TForm1> form = new TForm1(&shell, program.path());
    form->setAttribute(Qt::WA_DeleteOnClose);
    form->host().set_pump_interval(std::chrono::nanoseconds(0));
    form->show();
    bool open_after_close = false;
    Trigger close_window(walk_under_way(*form), [&] {
      form->close();
      // Sampled right after close() returns, while the command is still on the stack beneath this
      // action.
      open_after_close = form->isVisible();
    });
    click(form->findChild<QPushButton*>(button));
    QVERIFY(close_window.fired());
    QVERIFY(open_after_close);
    QVERIFY(form);
    QCOMPARE(form->ListView1->topLevelItemCount(), 0);
    QCOMPARE(shell.prompts.size(), size_t{1});
    // A signature run that finishes opens the program folder, so an empty list shows that this one
    // was cut short.
    QVERIFY(shell.folders.empty());

    // Ordinary posted events go first, as handling them may request the deletion. Deferred
    // deletions are then sent by type, since with no event loop running a plain call can leave
    // them queued.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!form);
  }
};

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
