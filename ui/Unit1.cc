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
#include <algorithm>
#include <optional>
#include <thread>

#include "core/cached_walk.h"
#include "core/directory_walk.h"
#include "core/file_io.h"
#include "core/signature_key.h"
#include "core/stop_flag.h"
#include "ui/desktop_shell.h"
#include "ui/links.h"
#include "ui/scan_command.h"
#include "ui/sign_command.h"

// The pictures sit in a static library; this keeps the linker from
// dropping them. Must be called outside any namespace.
static void load_artwork() { Q_INIT_RESOURCE(artwork); }

namespace varniskii {

namespace {

constexpr char kCaption[] = "VarniskII 1.0";
constexpr QPoint kPlace(206, 179);
constexpr QSize kOuterSize(522, 370);

constexpr const char* kHelpLines[] = {
    "请将要检测的软件解压到一个目录下再扫描",
    "自升级定义说明，将有捆绑的软件放到一个目录里，",
    "用本软件制作灰色特征库选择后生成一个文件newgraysoft.txt",
    "用计事本将该文件中|之前文件名改成灰色软件名称",
};

QString text(const char* utf8) { return QString::fromUtf8(utf8); }

QFont form_font(int pixel_size) {
  QFont font(QStringLiteral("MS Sans Serif"));
  font.setPixelSize(pixel_size);
  return font;
}

QPushButton* button(QWidget* parent, const char* name, const char* caption,
                    const QRect& place) {
  auto* b = new QPushButton(text(caption), parent);
  b->setObjectName(QString::fromLatin1(name));
  b->setGeometry(place);
  return b;
}

QLabel* picture(QWidget* parent, const char* name, const char* resource,
                QPoint place) {
  auto* label = new QLabel(parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setPixmap(QPixmap(QString::fromLatin1(resource)));
  label->move(place);
  label->adjustSize();
  label->setCursor(Qt::PointingHandCursor);
  return label;
}

QLabel* label(QWidget* parent, const char* name, const char* caption,
              QPoint place) {
  auto* l = new QLabel(text(caption), parent);
  l->setObjectName(QString::fromLatin1(name));
  l->move(place);
  l->adjustSize();
  return l;
}

std::string with_slash(std::string dir) {
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir;
}

}  // namespace

// Counts running commands, nested ones included; when the last one ends
// after a close was asked for, the window closes.
class TForm1::CommandRun {
 public:
  explicit CommandRun(TForm1& form) : form_(form) {
    ++form_.running_commands_;
  }
  ~CommandRun() {
    if (--form_.running_commands_ == 0 && form_.close_requested_)
      QMetaObject::invokeMethod(
          &form_, [form = &form_] { form->close(); }, Qt::QueuedConnection);
  }
  CommandRun(const CommandRun&) = delete;
  CommandRun& operator=(const CommandRun&) = delete;

 private:
  TForm1& form_;
};

TForm1::TForm1(ShellServices* shell, SignatureFolder files, QWidget* parent)
    : QWidget(parent),
      StatusBar1(new QStatusBar(this)),
      shell_(shell),
      files_{with_slash(std::move(files.path)), files.beside_program},
      host_(StatusBar1),
      jobs_(static_cast<int>(
          std::max(1u, std::thread::hardware_concurrency()))) {
  load_artwork();
  if (!shell_) {
    own_shell_ = std::make_unique<DesktopShell>(this);
    shell_ = own_shell_.get();
  }
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(text(kCaption));
  setFont(form_font(11));
  move(kPlace);
  resize(kOuterSize);

  StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
  StatusBar1->setFixedHeight(19);
  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName(QStringLiteral("PageControl1"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(PageControl1, 1);
  layout->addWidget(StatusBar1);

  build_scan_tab();
  build_about_tab();
  PageControl1->setCurrentWidget(TabSheet1);
}

TForm1::~TForm1() = default;

void TForm1::build_scan_tab() {
  TabSheet1 = new QWidget;
  TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
  PageControl1->addTab(TabSheet1, text(kScanCaption));

  Panel1 = new QFrame(TabSheet1);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
  Panel1->setFixedHeight(57);
  Button2 = button(Panel1, "Button2", "说明", {16, 16, 75, 25});
  Button4 = button(Panel1, "Button4", kSignCaption, {112, 16, 105, 25});
  Button1 = button(Panel1, "Button1", kScanCaption, {392, 16, 75, 25});
  QWidget::setTabOrder(Button1, Button2);
  QWidget::setTabOrder(Button2, Button4);
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
  connect(Button4, &QPushButton::clicked, this, [this] { Button4Click(); });

  ListView1 = new QTreeWidget(TabSheet1);
  ListView1->setObjectName(QStringLiteral("ListView1"));
  ListView1->setRootIsDecorated(false);
  ListView1->setUniformRowHeights(true);
  ListView1->setHeaderLabels({text("文件名"), text("灰色软件名")});
  ListView1->header()->setStretchLastSection(false);
  ListView1->setColumnWidth(0, 250);
  ListView1->setColumnWidth(1, 250);

  auto* layout = new QVBoxLayout(TabSheet1);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(Panel1);
  layout->addWidget(ListView1, 1);
}

void TForm1::build_about_tab() {
  TabSheet2 = new QWidget;
  TabSheet2->setObjectName(QStringLiteral("TabSheet2"));
  PageControl1->addTab(TabSheet2, text("关于"));

  Button3 = button(TabSheet2, "Button3", "信息源", {64, 24, 369, 33});
  connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
  Image1 = picture(TabSheet2, "Image1", ":/images/banner.jpg", {24, 104});
  Image2 = picture(TabSheet2, "Image2", ":/images/sponsor.jpg", {16, 208});
  Image1->installEventFilter(this);
  Image2->installEventFilter(this);
  Label1 = label(TabSheet2, "Label1", "赞助我们，金额不限，帐户", {256, 208});
  Label2 = label(TabSheet2, "Label2", links::kSponsorAccount, {264, 232});
  Label2->setFont(form_font(16));
  QPalette red = Label2->palette();
  red.setColor(QPalette::WindowText, Qt::red);
  Label2->setPalette(red);
  Label2->adjustSize();
}

std::string TForm1::newcrc(const std::string& path) {
  std::string key;
  varniskii::newcrc(path, key);
  return key;
}

void TForm1::scan_directorycrc(const std::string& directory,
                               const std::string& pattern,
                               std::vector<SignatureLine>& lines) {
  WalkOptions options;
  options.jobs = jobs_;
  scan_with_user_cache(directory, pattern, lines, host_, options);
}

void TForm1::run_command(QPushButton* button, const char* idle_caption,
                         const char* prompt, Command command) {
  if (button->text() != text(idle_caption)) {
    stop_flag = 1;
    button->setText(text(idle_caption));
    return;
  }
  // One command at a time: a click on the other command's button while one
  // runs would start it nested and clear a Stop already asked for.
  if (close_requested_ || running_commands_ > 0) return;
  const std::optional<std::string> folder = shell_->choose_folder(prompt);
  if (!folder || !is_directory(*folder)) return;
  button->setText(text(kStopCaption));
  stop_flag = 0;
  CommandRun run(*this);
  command(*this, *folder);
}

void TForm1::Button1Click() {
  run_command(Button1, kScanCaption, kScanPrompt, scan_command);
}

void TForm1::Button4Click() {
  run_command(Button4, kSignCaption, kSignPrompt, sign_command);
}

void TForm1::Button2Click() {
  QStringList lines;
  for (const char* line : kHelpLines) lines << text(line);
  QMessageBox box(QMessageBox::NoIcon, QString(), lines.join(u'\n'),
                  QMessageBox::Ok);
  box.setTextFormat(Qt::PlainText);
  box.setWindowFlag(Qt::WindowStaysOnTopHint);
  box.exec();
}

void TForm1::Button3Click() { shell_->open_url(links::kInformationSource); }
void TForm1::Image1Click() { shell_->open_url(links::kHomePage); }
void TForm1::Image2Click() { shell_->open_url(links::kPayPalChina); }

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    if (watched == Image1) Image1Click();
    if (watched == Image2) Image2Click();
  }
  return QWidget::eventFilter(watched, event);
}

void TForm1::closeEvent(QCloseEvent* event) {
  if (running_commands_ == 0) {
    event->accept();
    return;
  }
  // Wind the commands down first and close once the outermost has
  // returned, so no handler runs on after its widgets are gone.
  close_requested_ = true;
  stop_flag = 1;
  Button1->setText(text(kScanCaption));
  Button4->setText(text(kSignCaption));
  event->ignore();
}

void TForm1::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (placed_) return;
  placed_ = true;
  // The outer size counts the frame, known only once the window is shown.
  const QSize frame = frameGeometry().size() - size();
  if (frame != QSize(0, 0)) resize(kOuterSize - frame);
}

}  // namespace varniskii
