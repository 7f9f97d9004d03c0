/*
 * Builds the main window in code and joins it to the CommandController. Clicks on Button1 and
 * Button4 go to the controller, which answers through the CommandWindow overrides set_caption,
 * add_row and close_later; the other buttons and the pictures act on the shell or show a message
 * directly. The constructor depends on its order: artwork before the pictures, a shell before the
 * controller, the tab control before its two pages. Closing is the controller's decision, and the
 * first show corrects the window's size.
 */
#include "ui/Unit1.h"

#include <QCloseEvent>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/layout.h"
#include "app/links.h"
#include "app/texts.h"
#include "ui/desktop_shell.h"
#include "ui/display_text.h"

// The pictures sit in a static library; this keeps the linker from
// dropping them. Must be called outside any namespace.
static void load_artwork() { Q_INIT_RESOURCE(artwork); }

namespace varniskii {

namespace {

QString text(const char* utf8) { return QString::fromUtf8(utf8); }

QRect rect(const layout::Place& p) {
  return QRect(p.left, p.top, p.width, p.height);
}

QPoint point(const layout::Spot& s) { return QPoint(s.left, s.top); }

// Sized in pixels, the unit the layout's places use too, so captions keep their proportion to the
// controls around them.
QFont form_font(int pixel_size) {
  QFont font(QStringLiteral("MS Sans Serif"));
  font.setPixelSize(pixel_size);
  return font;
}

QPushButton* button(QWidget* parent, const char* name, const char* caption,
                    const layout::Place& place) {
  auto* b = new QPushButton(text(caption), parent);
  b->setObjectName(QString::fromLatin1(name));
  b->setGeometry(rect(place));
  return b;
}

// The place gives only the corner; the size comes from the pixmap through adjustSize.
QLabel* picture(QWidget* parent, const char* name, const char* resource,
                const layout::Spot& place) {
  auto* label = new QLabel(parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setPixmap(QPixmap(QString::fromLatin1(resource)));
  label->move(point(place));
  label->adjustSize();
  label->setCursor(Qt::PointingHandCursor);
  return label;
}

QLabel* label(QWidget* parent, const char* name, const char* caption,
              const layout::Spot& place) {
  auto* l = new QLabel(text(caption), parent);
  l->setObjectName(QString::fromLatin1(name));
  l->move(point(place));
  l->adjustSize();
  return l;
}

}  // namespace

// StatusBar1 is declared ahead of host_, so the bar exists when host_ takes its pointer. A shell
// passed in must outlive the window, which keeps the bare pointer.
TForm1::TForm1(ShellServices* shell, SignatureFolder files, QWidget* parent)
    : QWidget(parent),
      StatusBar1(new QStatusBar(this)),
      shell_(shell),
      host_(StatusBar1) {
  load_artwork();
  // With no shell given, own_shell_ owns the real one and shell_ points at it, so later code uses
  // shell_ alone. This has to come before the controller is made, since that dereferences shell_.
  if (!shell_) {
    own_shell_ = std::make_unique<DesktopShell>(this);
    shell_ = own_shell_.get();
  }
  commands_ = std::make_unique<CommandController>(
      static_cast<CommandWindow&>(*this), host_, *shell_, std::move(files));
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(text(kFormCaption));
  setFont(form_font(layout::kFormFontHeight));
  move(layout::kForm.left, layout::kForm.top);
  // This sets the size without the frame; showEvent takes the frame off once it is known.
  resize(layout::kForm.width, layout::kForm.height);

  StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
  StatusBar1->setFixedHeight(layout::kStatusHeight);
  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName(QStringLiteral("PageControl1"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // The stretch of 1 gives the tabs all the height that the fixed status bar leaves.
  column->addWidget(PageControl1, 1);
  column->addWidget(StatusBar1);

  build_scan_tab();
  build_about_tab();
  PageControl1->setCurrentWidget(TabSheet1);
}

TForm1::~TForm1() = default;

void TForm1::build_scan_tab() {
  // Made without a parent because addTab hands the page to the tab control, which then owns it.
  TabSheet1 = new QWidget;
  TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
  PageControl1->addTab(TabSheet1, text(kScanTabCaption));

  Panel1 = new QFrame(TabSheet1);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
  Panel1->setFixedHeight(layout::kPanelHeight);
  Button2 = button(Panel1, "Button2", kHelpCaption, layout::kButton2);
  Button4 = button(Panel1, "Button4", kSignCaption, layout::kButton4);
  Button1 = button(Panel1, "Button1", kScanCaption, layout::kButton1);
  // Tab order would otherwise follow creation: Button2, Button4, Button1. These calls make it
  // Button1, Button2, Button4.
  QWidget::setTabOrder(Button1, Button2);
  QWidget::setTabOrder(Button2, Button4);
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
  connect(Button4, &QPushButton::clicked, this, [this] { Button4Click(); });

  ListView1 = new QTreeWidget(TabSheet1);
  ListView1->setObjectName(QStringLiteral("ListView1"));
  ListView1->setRootIsDecorated(false);
  // Spares the view from measuring every row, which counts when a scan lists many files.
  ListView1->setUniformRowHeights(true);
  ListView1->setHeaderLabels({text(kColumnTitles[0]), text(kColumnTitles[1])});
  // Without this the last column would stretch to the edge and ignore the width set below.
  ListView1->header()->setStretchLastSection(false);
  ListView1->setColumnWidth(0, layout::kColumnWidth);
  ListView1->setColumnWidth(1, layout::kColumnWidth);

  auto* column = new QVBoxLayout(TabSheet1);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(Panel1);
  column->addWidget(ListView1, 1);
}

void TForm1::build_about_tab() {
  TabSheet2 = new QWidget;
  TabSheet2->setObjectName(QStringLiteral("TabSheet2"));
  PageControl1->addTab(TabSheet2, text(kAboutTabCaption));

  Button3 = button(TabSheet2, "Button3", kSourceCaption, layout::kButton3);
  connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
  Image1 = picture(TabSheet2, "Image1", ":/images/banner.jpg", layout::kImage1);
  Image2 = picture(TabSheet2, "Image2", ":/images/sponsor.jpg", layout::kImage2);
  // A QLabel has no clicked signal, so eventFilter watches the pictures for mouse releases.
  Image1->installEventFilter(this);
  Image2->installEventFilter(this);
  Label1 = label(TabSheet2, "Label1", kSponsorCaption, layout::kLabel1);
  Label2 = label(TabSheet2, "Label2", links::kSponsorAccount, layout::kLabel2);
  Label2->setFont(form_font(layout::kLabel2FontHeight));
  QPalette red = Label2->palette();
  red.setColor(QPalette::WindowText, Qt::red);
  Label2->setPalette(red);
  // label() measured the text in the inherited font; the new font needs a second measuring or the
  // text could be cut off.
  Label2->adjustSize();
}

void TForm1::scan_directorycrc(const std::string& directory,
                               const std::string& pattern,
                               std::vector<SignatureLine>& lines) {
  commands_->walk(directory, pattern, lines);
}

void TForm1::Button1Click() { commands_->click(CommandButton::kScan); }
void TForm1::Button4Click() { commands_->click(CommandButton::kSign); }

void TForm1::Button2Click() {
  QStringList lines;
  for (const char* line : kHelpLines) lines << text(line);
  // The box has no parent to stay above, hence the stay-on-top flag below. Plain text keeps Qt
  // from reading any help line as markup. exec returns only when the box is dismissed.
  QMessageBox box(QMessageBox::NoIcon, QString(), lines.join(u'\n'),
                  QMessageBox::Ok);
  box.setTextFormat(Qt::PlainText);
  box.setWindowFlag(Qt::WindowStaysOnTopHint);
  box.exec();
}

void TForm1::Button3Click() { shell_->open_url(links::kInformationSource); }
void TForm1::Image1Click() { shell_->open_url(links::kHomePage); }
void TForm1::Image2Click() { shell_->open_url(links::kPayPalChina); }

// Any value other than kScan changes Button4.
void TForm1::set_caption(CommandButton button, const char* caption) {
  (button == CommandButton::kScan ? Button1 : Button4)->setText(text(caption));
}

void TForm1::add_row(const std::string& file, const std::string& name) {
  ListView1->addTopLevelItem(
      new QTreeWidgetItem({display_text(file), display_text(name)}));
}

// Queued, so the close runs when events are next processed and not inside the caller. Qt drops the
// call if the window is destroyed first.
void TForm1::close_later() {
  QMetaObject::invokeMethod(this, [this] { close(); }, Qt::QueuedConnection);
}

// Acts on the release of the left button only, then passes the event on, so the pictures still
// receive it.
bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    if (watched == Image1) Image1Click();
    if (watched == Image2) Image2Click();
  }
  return QWidget::eventFilter(watched, event);
}

// An ignored event leaves the window open; close_requested decides each time a close is tried.
void TForm1::closeEvent(QCloseEvent* event) {
  if (commands_->close_requested())
    event->accept();
  else
    event->ignore();
}

// Makes the outer size, frame included, match the layout. If the layout asked for 600 by 400 and
// the frame took 16 by 39, the inside would become 584 by 361. placed_ limits this to the first
// show, so showing the window again keeps a size the user has chosen.
void TForm1::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (placed_) return;
  placed_ = true;
  // The outer size counts the frame, known only once the window is shown.
  const QSize frame = frameGeometry().size() - size();
  if (frame != QSize(0, 0))
    resize(QSize(layout::kForm.width, layout::kForm.height) - frame);
}

}  // namespace varniskii
