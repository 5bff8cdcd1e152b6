#include "window/main_window.h"

#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QGuiApplication>
#include <QKeySequence>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QSystemTrayIcon>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTimeEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <future>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/activity_log.h"
#include "app/config_file.h"
#include "app/date_time.h"
#include "app/settings.h"
#include "skin/skin.h"
#include "window/indexnow_group.h"
#include "http/transfer_scope.h"
#include "window/history_page.h"
#include "window/main_window_helper.h"
#include "window/message_prompter.h"
#include "window/qt_text.h"
#include "window/settings_saver.h"
#include "window/site_list.h"
#include "window/task_event_signals.h"
#include "window/task_view.h"

// The icon's resource lives in this static library: registered by hand.
static void RegisterIconResource() { Q_INIT_RESOURCE(quillcast); }

namespace qc {
namespace {

// The project's own pages, shown under the tabs.
constexpr const char* kHomePageUrl = "https://quillcast.example/";
constexpr const char* kGuideUrl = "https://quillcast.example/guide";
constexpr const char* kIssuesAddress = "issues@quillcast.example";
constexpr const char* kCommunityUrl = "https://quillcast.example/community";

// The settings the saver keeps apart: a later change replaces a waiting one.
constexpr const char* kQuotaKey = "Api/remain";
constexpr const char* kDepthKey = "Crawl/Depth";
constexpr const char* kUrlPatternKey = "filter/regular";
constexpr const char* kContentTypesKey = "filter/Content_type";
constexpr const char* kFilterIndexedKey = "filter/Included";
constexpr const char* kBatchPushKey = "Push/Batch";
constexpr const char* kExtrasKey = "Extras";
constexpr const char* kIndexNowKey = "IndexNow";

QLabel* AddLabel(QWidget* parent, const char* name, const QString& text, bool wrap = false) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QString::fromLatin1(name));
  // Labels show log lines and counters, which quote what crawled pages
  // hold: never read as markup.
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(wrap);
  return label;
}

QLineEdit* AddEdit(QWidget* parent, const char* name) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QString::fromLatin1(name));
  return edit;
}

QPushButton* AddButton(QWidget* parent, const char* name, const QString& text) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(QString::fromLatin1(name));
  return button;
}

QCheckBox* AddCheck(QWidget* parent, const char* name, const QString& text) {
  auto* box = new QCheckBox(text, parent);
  box->setObjectName(QString::fromLatin1(name));
  return box;
}

QGroupBox* AddGroup(QWidget* parent, const char* name, const QString& title) {
  auto* group = new QGroupBox(title, parent);
  group->setObjectName(QString::fromLatin1(name));
  return group;
}

// A label holding one link: Tab lands on the link itself, one stop, and
// Enter follows it.
class LinkLabel final : public QLabel {
 public:
  using QLabel::QLabel;

 protected:
  void focusInEvent(QFocusEvent* event) override {
    QLabel::focusInEvent(event);
    if (event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason) {
      QLabel::focusNextPrevChild(event->reason() == Qt::TabFocusReason);
    }
  }
};

QLabel* AddLink(QWidget* parent, const char* name, const QString& text, const QString& target) {
  auto* link = new LinkLabel(parent);
  link->setObjectName(QString::fromLatin1(name));
  link->setTextFormat(Qt::RichText);
  link->setText(QStringLiteral("<a href=\"%1\">%2</a>").arg(target.toHtmlEscaped(), text.toHtmlEscaped()));
  // Tab reaches the link, Enter follows it.
  link->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  return link;
}

// The window's caption before the settings are loaded: the tag without
// the version.
QString CaptionBeforeLoad() {
  Text caption = WindowCaptionTag();
  caption.erase(caption.find("%s"), 2);
  return ToQString(caption);
}

// The check box's caption is too long for one line, and a check box does
// not wrap its caption; a wrapping label beside it takes the caption and
// passes clicks on to the box, so the caption still toggles it.
// Tab leaves the box: the hour and the minute are one stop, stepped with
// the arrow keys, not two.
class OneStopTimeEdit final : public QTimeEdit {
 public:
  using QTimeEdit::QTimeEdit;

 protected:
  bool focusNextPrevChild(bool next) override { return QWidget::focusNextPrevChild(next); }
};

// A scroll area that asks for room for all it holds: the window's default
// size then shows the page whole where the screen allows, and it scrolls
// only when the window is smaller.
class FittingScrollArea final : public QScrollArea {
 public:
  QSize sizeHint() const override {
    const QWidget* page = widget();
    if (!page) return QScrollArea::sizeHint();
    const int frame = 2 * frameWidth();
    return page->sizeHint() + QSize(frame + verticalScrollBar()->sizeHint().width(), frame);
  }
};

// A page that scrolls when the window is smaller than what it holds.
QScrollArea* Scrolled(QWidget* page, const char* name) {
  auto* scroll = new FittingScrollArea;
  scroll->setObjectName(QString::fromLatin1(name));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  // The page's controls take the focus, not the area around them.
  scroll->setFocusPolicy(Qt::NoFocus);
  scroll->setWidget(page);
  return scroll;
}

// The size the window has always opened at, where the screen has room.
constexpr QSize kUsualSize{874, 611};
constexpr QPoint kUsualPosition{50, 50};
// How long, and how often, the frame a window manager adds is looked for.
constexpr int kFrameWatchMs = 15000;
constexpr int kFrameWatchPeriodMs = 50;
// The lines of a usual task summary: the heading, the counts, a reason or
// two.
constexpr int kSummaryLines = 4;

class CaptionLabel final : public QLabel {
 public:
  CaptionLabel(const QString& text, QCheckBox* box, QWidget* parent) : QLabel(text, parent), box_(box) {
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
  }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) box_->click();
    QLabel::mouseReleaseEvent(event);
  }

 private:
  QCheckBox* box_;
};

}  // namespace

MainWindow::MainWindow(std::string runDirectory, StartupHooks hooks, TaskOptions options)
    : runDirectory_(std::move(runDirectory)), hooks_(std::move(hooks)), endProcess_([] { _exit(0); }) {
  events_ = std::make_unique<TaskEventSignals>();
  prompter_ = std::make_unique<MessageBoxPrompter>(this);
  controller_ = std::make_unique<MainController>(runDirectory_, Ports{*events_, *prompter_, clock_}, options);
  scheduledSites_ = std::make_unique<ScheduledSites>(runDirectory_, *controller_, *events_, clock_, options);
  saver_ = std::make_unique<SettingsSaver>();
  // The start, the quota request and the scheduled run: one at a time.
  helper_.setMaxThreadCount(1);
  trayAvailable_ = QSystemTrayIcon::isSystemTrayAvailable();
  notify_ = [this](const QString& title, const QString& text) {
    if (!trayAvailable_) return;
    Tray()->show();
    tray_->showMessage(title, text);
  };
  windowOptions_ = LoadWindowOptions(runDirectory_);
  setWindowIcon(ProgramIcon());
  BuildControls();
  view_ = new TaskView({logView_, statusMessageLabel_, startButton_, progressLabel_, successCountLabel_,
                        submittedCountLabel_, remainLabel_, filterIndexedCheck_},
                       this);
  view_->Connect(*events_);
  ConnectSettingsHandlers();
  ConnectTaskHandlers();
  SetTabOrder();
  ConnectSiteHandlers();
  ConnectWindowOptions();
  // Return and Enter press the focused button, as Space does: outside a
  // dialog a button does so only when told.
  for (QPushButton* button : findChildren<QPushButton*>()) button->setAutoDefault(true);
  FitToScreen();
}

MainWindow::~MainWindow() {
  closer_.waitForDone();
  WaitForWorkers();
  scheduledSites_.reset();
  controller_.reset();
}

TaskEvents& MainWindow::events() { return *events_; }

bool MainWindow::SettingsSaved() const { return saver_->Settled(); }

void MainWindow::WaitForWorkers() {
  saver_->Flush();
  saver_->Wait();
  helper_.waitForDone();
}

void MainWindow::BuildControls() {
  setObjectName(QStringLiteral("mainWindow"));
  setWindowTitle(CaptionBeforeLoad());

  // The whole content scrolls on a screen too small for it (a large scale
  // on a small screen); the window itself never outgrows the screen.
  auto* central = new QWidget;
  central->setObjectName(QStringLiteral("centralArea"));
  contentScroll_ = Scrolled(central, "contentScroll");
  setCentralWidget(contentScroll_);
  auto* layout = new QVBoxLayout(central);
  layout->addWidget(BuildPushApiGroup(central));
  // The tabs, with the task's column to their right.
  auto* middle = new QHBoxLayout;
  middle->addWidget(BuildTabs(central), 1);
  middle->addWidget(BuildTaskColumn(central));
  layout->addLayout(middle, 1);
  layout->addLayout(BuildLinksRow(central));
  BuildStatusBar();
  BuildTimers();
  BuildShortcuts();
}

void MainWindow::FitToScreen() {
  const QScreen* shownOn = screen() ? screen() : QGuiApplication::primaryScreen();
  // The frame (title bar, borders) is known once the window is shown.
  const QSize frame = frameGeometry().size() - geometry().size();
  fittedFrame_ = frame;
  if (const auto& kept = windowOptions_.geometry;
      kept && GeometryFits(*kept, frame, shownOn->availableGeometry(), minimumSizeHint())) {
    resize(kept->size());
    move(kept->topLeft());
    return;
  }
  const QRect available = shownOn->availableGeometry().adjusted(0, 0, -frame.width(), -frame.height());
  QWidget* content = contentScroll_->widget();
  const int statusHeight = statusBar()->sizeHint().height();
  int width = std::max(kUsualSize.width(), content->sizeHint().width());
  width = std::min(width, available.width());
  // Wrapped texts take more lines in a narrower window.
  const int contentHeight = std::max(content->sizeHint().height(),
                                     content->hasHeightForWidth() ? content->heightForWidth(width) : 0);
  // Room for a task's summary under the counters (hidden until a task
  // ends): its usual few lines then need no scroll bar.
  const int summaryRoom = fontMetrics().lineSpacing() * kSummaryLines;
  int height = std::max(kUsualSize.height(), contentHeight + statusHeight + summaryRoom);
  height = std::min(height, available.height());
  resize(width, height);
  const QPoint offset(std::min(kUsualPosition.x(), available.width() - width),
                      std::min(kUsualPosition.y(), available.height() - height));
  move(available.topLeft() + offset);
}

// A window manager frames the window (title bar, borders) after it is
// shown, and the toolkit learns the frame's size without telling the
// window: the frame is looked at a few times in the first seconds, and the
// window is fitted again, frame included, when it has changed. Without a
// window manager the frame stays empty and nothing changes.
void MainWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (std::exchange(shownOnce_, true)) return;
  FitToScreen();
  if (windowOptions_.maximized) setWindowState(windowState() | Qt::WindowMaximized);
  frameWatch_ = new QTimer(this);
  frameWatch_->setInterval(kFrameWatchPeriodMs);
  connect(frameWatch_, &QTimer::timeout, this, [this, ticks = 0, framedAt = -1]() mutable {
    const QSize frame = frameGeometry().size() - geometry().size();
    if (frame != fittedFrame_ && windowState() == Qt::WindowNoState) FitToScreen();
    if (framedAt < 0 && !frame.isEmpty()) framedAt = ticks;
    ++ticks;
    // A second more after the frame came, for a late change of its size.
    const bool settled = framedAt >= 0 && (ticks - framedAt) * kFrameWatchPeriodMs >= 1000;
    if (settled || ticks * kFrameWatchPeriodMs >= kFrameWatchMs) frameWatch_->stop();
  });
  frameWatch_->start();
}

// A page chosen below the fold scrolls into view with its tabs.
void MainWindow::ShowChosenPage() {
  QWidget* content = contentScroll_->widget();
  QScrollBar* bar = contentScroll_->verticalScrollBar();
  const int top = tabs_->mapTo(content, QPoint(0, 0)).y();
  const int bottom = top + tabs_->height();
  const int shownBottom = bar->value() + contentScroll_->viewport()->height();
  if (bottom > shownBottom || top < bar->value()) bar->setValue(std::min(top, bar->maximum()));
}

void MainWindow::BuildShortcuts() {
  const QString hint = QStringLiteral("快捷键：Ctrl+Enter 开始或停止；Esc 取消检查、停止采集或停止推送");
  startButton_->setToolTip(hint);
  for (const QKeySequence& keys : {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
    auto* shortcut = new QShortcut(keys, this);
    connect(shortcut, &QShortcut::activated, this, [this] {
      if (startButton_->isEnabled()) startButton_->click();
    });
  }
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  connect(escape, &QShortcut::activated, this, [this] {
    if (checkButton_) {
      CancelCheck();
    } else if (controller_->State() != TaskState::Idle) {
      OnStartClicked();
    }
  });
}

void MainWindow::SetTabOrder() {
  std::vector<QWidget*> order{siteBox_, tokenEdit_};
  if (auto* showToken = findChild<QPushButton*>(QStringLiteral("showTokenButton"))) order.push_back(showToken);
  if (auto* deleteSite = findChild<QPushButton*>(QStringLiteral("deleteSiteButton"))) order.push_back(deleteSite);
  order.insert(order.end(), {tabs_, quotaEdit_, batchPushCheck_, fetchQuotaButton_, contentTypesEdit_,
                             filterIndexedCheck_, urlPatternEdit_, scheduleCheck_, scheduleTimeEdit_,
                             closeToTrayCheck_, skipDaysSpin_, useSitemapCheck_, robotsRulesCheck_, logView_});
  for (const char* name : {"aboutRadio", "noticeRadio", "updateRadio"}) {
    if (auto* radio = findChild<QRadioButton*>(QString::fromLatin1(name))) order.push_back(radio);
  }
  order.insert(order.end(), {skinBox_, aboutBrowser_, depthEdit_, startButton_, clearLogButton_});
  for (const char* name : {"aboutLink", "homePageLink", "guideLink"}) {
    if (auto* link = findChild<QLabel*>(QString::fromLatin1(name))) order.push_back(link);
  }
  for (std::size_t i = 1; i < order.size(); ++i) setTabOrder(order[i - 1], order[i]);
}

// Across the top: the push interface's address with the site and token
// boxes under it, and the hints.
QGroupBox* MainWindow::BuildPushApiGroup(QWidget* parent) {
  QGroupBox* group = AddGroup(parent, "pushApiGroup", QStringLiteral("百度接口调用"));
  auto* grid = new QGridLayout(group);
  apiAddressLabel_ = AddLabel(group, "apiAddressLabel", QStringLiteral("http://data.zz.baidu.com/urls?site="));
  QWidget* siteBox = BuildSiteBox(group);
  tokenEdit_ = AddEdit(group, "tokenEdit");
  // The token is a secret: dots, unless the user asks to see it.
  tokenEdit_->setEchoMode(QLineEdit::Password);
  QPushButton* showToken = AddButton(group, "showTokenButton", QStringLiteral("显示"));
  showToken->setCheckable(true);
  connect(showToken, &QPushButton::toggled, this, [this, showToken](bool shown) {
    tokenEdit_->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
    showToken->setText(shown ? QStringLiteral("隐藏") : QStringLiteral("显示"));
  });
  auto* tokenRow = new QHBoxLayout;
  tokenRow->addWidget(tokenEdit_, 1);
  tokenRow->addWidget(showToken);
  grid->addWidget(apiAddressLabel_, 0, 0);
  grid->addWidget(AddLabel(group, "apiTokenKeyLabel", QStringLiteral("&token=")), 0, 1);
  grid->addWidget(siteBox, 1, 0);
  grid->addLayout(tokenRow, 1, 1);
  QPushButton* deleteSite = AddButton(group, "deleteSiteButton", QStringLiteral("删除网站"));
  connect(deleteSite, &QPushButton::clicked, this, [this] { OnDeleteSiteClicked(); });
  grid->addWidget(deleteSite, 1, 2);
  grid->addWidget(
      AddLabel(group, "spiderHintLabel", QStringLiteral("配置完之后，程序蜘蛛会自动爬取站内链接向百度提交"), true), 2,
      0, 1, 2);
  grid->addWidget(AddLabel(group, "quotaHintLabel",
                           QStringLiteral("提示：推送前无需核实是否重复，软件根会据日志判定，以防止浪费URL配额数量，"
                                          "配额数量由百度官方决定！"),
                           true),
                  3, 0, 1, 2);
  grid->addWidget(AddLabel(group, "crawlerNoticeLabel",
                           QStringLiteral("此蜘蛛爬虫为软件内部，非搜索引擎。\n爬取量会比较大。\n建议关闭站点防CC功能"),
                           true),
                  2, 2, 2, 1);
  grid->setColumnStretch(0, 3);
  grid->setColumnStretch(1, 2);
  return group;
}

QTabWidget* MainWindow::BuildTabs(QWidget* parent) {
  tabs_ = new QTabWidget(parent);
  tabs_->setObjectName(QStringLiteral("pageTabs"));
  // The window's content scrolls as a whole: no page scrolls inside it.
  tabs_->addTab(BuildSettingsPage(), QStringLiteral("设置"));
  tabs_->addTab(BuildLogPage(), QStringLiteral("日志输出"));
  historyPage_ = new HistoryPage;
  tabs_->addTab(historyPage_, QStringLiteral("推送历史"));
  tabs_->addTab(BuildAboutPage(), QStringLiteral("关于软件"));
  // A page of its own: the settings page has no room left at the window's size.
  tabs_->addTab(BuildPushTargetsPage(), QStringLiteral("IndexNow"));
  connect(tabs_, &QTabWidget::currentChanged, this, [this] { ShowChosenPage(); });
  return tabs_;
}

// Right of the tabs: the start and clear buttons, the depth, the counters.
QWidget* MainWindow::BuildTaskColumn(QWidget* parent) {
  auto* columnWidget = new QWidget(parent);
  columnWidget->setObjectName(QStringLiteral("taskColumn"));
  auto* column = new QVBoxLayout(columnWidget);
  startButton_ = AddButton(columnWidget, "startButton", ToQString(CaptionOf(TaskState::Idle)));
  // Taller than its neighbours, as the main action, in the font's units.
  startButton_->setMinimumHeight(startButton_->sizeHint().height() * 3 / 2);
  clearLogButton_ = AddButton(columnWidget, "clearLogButton", QStringLiteral("清空数据"));
  depthEdit_ = AddEdit(columnWidget, "depthEdit");
  depthEdit_->setText(QStringLiteral("1"));
  column->addWidget(startButton_);
  column->addWidget(clearLogButton_);
  column->addWidget(AddLabel(columnWidget, "depthLabel", QStringLiteral("页面爬取深度：")));
  column->addWidget(depthEdit_);
  column->addWidget(AddLabel(columnWidget, "depthHintLabel",
                             QStringLiteral("深度越大爬取越慢，爬虫呈树形状分散\n\n比较大的站点建议最高5级,最小为0\n\n"
                                            "本功能强烈建议关闭站点防CC功能"),
                             true));
  // The counters at zero, as before any task.
  const CounterTexts zero = CounterTextsOf(PushCounters{0, 0, 0, Text("0")});
  crawlCountLabel_ = AddLabel(columnWidget, "crawlCountLabel", ToQString(CrawlCountText(0)));
  progressLabel_ = AddLabel(columnWidget, "progressLabel", ToQString(zero.progress));
  successCountLabel_ = AddLabel(columnWidget, "successCountLabel", ToQString(zero.success));
  submittedCountLabel_ = AddLabel(columnWidget, "submittedCountLabel", ToQString(zero.submitted));
  remainLabel_ = AddLabel(columnWidget, "remainLabel", ToQString(zero.remain));
  for (QLabel* label : {crawlCountLabel_, progressLabel_, successCountLabel_, submittedCountLabel_, remainLabel_}) {
    column->addWidget(label);
  }
  // The last task's summary, shown when it ends, whichever page is in front.
  taskSummaryLabel_ = AddLabel(columnWidget, "taskSummaryLabel", QString(), true);
  taskSummaryLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  taskSummaryLabel_->hide();
  column->addWidget(taskSummaryLabel_);
  column->addStretch(1);
  return columnWidget;
}

// Under the tabs: the about link, the project's pages and its contacts.
QLayout* MainWindow::BuildLinksRow(QWidget* parent) {
  auto* links = new QHBoxLayout;
  QLabel* aboutLink = AddLink(parent, "aboutLink", QStringLiteral("关于软件"), QStringLiteral("about:"));
  connect(aboutLink, &QLabel::linkActivated, this, [this] {
    if (hooks_.openAboutWindow) hooks_.openAboutWindow(this);
  });
  QLabel* homeLink =
      AddLink(parent, "homePageLink", QStringLiteral("Quillcast 主页"), QString::fromLatin1(kHomePageUrl));
  QLabel* guideLink = AddLink(parent, "guideLink", QStringLiteral("使用说明"), QString::fromLatin1(kGuideUrl));
  homeLink->setOpenExternalLinks(true);
  guideLink->setOpenExternalLinks(true);
  links->addWidget(aboutLink);
  links->addWidget(homeLink);
  links->addWidget(guideLink);
  links->addStretch(1);
  links->addWidget(AddLabel(parent, "contactLabel",
                            QStringLiteral("使用中遇到问题&BUG请联系：问题反馈 %1 ，用户交流 %2")
                                .arg(QString::fromLatin1(kIssuesAddress), QString::fromLatin1(kCommunityUrl)),
                            true),
                   1);
  return links;
}

// The status bar: the last log line, and the clock.
void MainWindow::BuildStatusBar() {
  statusMessageLabel_ = AddLabel(this, "statusMessageLabel", QString());
  statusClockLabel_ = AddLabel(this, "statusClockLabel", QString());
  taskProgressLabel_ = AddLabel(this, "taskProgressLabel", QString());
  statusBar()->setObjectName(QStringLiteral("statusBar"));
  statusBar()->addWidget(statusMessageLabel_, 1);
  statusBar()->addPermanentWidget(taskProgressLabel_);
  statusBar()->addPermanentWidget(statusClockLabel_);
}

void MainWindow::BuildTimers() {
  const auto addTimer = [this](const char* name, int periodMs) {
    auto* timer = new QTimer(this);
    timer->setObjectName(QString::fromLatin1(name));
    timer->setInterval(periodMs);
    return timer;
  };
  clockTimer_ = addTimer("clockTimer", kClockTimerPeriodMs);
  scheduleTimer_ = addTimer("scheduleTimer", kScheduleTimerPeriodMs);
  // The task's progress in the status bar, four times a second while it runs.
  progressTimer_ = addTimer("progressTimer", 250);
}

QWidget* MainWindow::BuildSettingsPage() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("settingsPage"));
  auto* grid = new QGridLayout(page);
  grid->addWidget(BuildQuotaGroup(page), 0, 0);
  grid->addWidget(BuildFilterGroup(page), 1, 0);
  grid->addWidget(BuildScheduleGroup(page), 2, 0);
  grid->addWidget(BuildContentTypeGroup(page), 0, 1);
  grid->addWidget(BuildUrlPatternGroup(page), 1, 1);
  grid->addWidget(BuildExtrasGroup(page), 2, 1);
  grid->setColumnStretch(0, 1);
  grid->setColumnStretch(1, 1);
  grid->setRowStretch(3, 1);
  return page;
}

QGroupBox* MainWindow::BuildQuotaGroup(QWidget* parent) {
  QGroupBox* group = AddGroup(parent, "quotaGroup", QStringLiteral("百度推送配额设置"));
  auto* grid = new QGridLayout(group);
  quotaEdit_ = AddEdit(group, "quotaEdit");
  fetchQuotaButton_ = AddButton(group, "fetchQuotaButton", QStringLiteral("提交首页链接自动获取"));
  grid->addWidget(AddLabel(group, "quotaLabel", QStringLiteral("推送额度/采集数量：")), 0, 0);
  grid->addWidget(quotaEdit_, 0, 1);
  grid->addWidget(fetchQuotaButton_, 1, 1);
  grid->setColumnStretch(1, 1);
  grid->addWidget(
      AddLabel(group, "quotaNoteLabel", QStringLiteral("必须设置，防止爬虫采集慢，采集到固定数量范围自动停止"), true),
      2, 0, 1, 2);
  batchPushCheck_ = AddCheck(group, "batchPushCheck", QStringLiteral("批量推送"));
  batchPushCheck_->setToolTip(QStringLiteral("每次请求最多2000条URL"));
  // Beside the fetch-quota button, where the row has room.
  grid->addWidget(batchPushCheck_, 1, 0);
  return group;
}

QGroupBox* MainWindow::BuildFilterGroup(QWidget* parent) {
  QGroupBox* group = AddGroup(parent, "filterGroup", QStringLiteral("过滤规则"));
  auto* row = new QHBoxLayout(group);
  const QString caption = QStringLiteral(
      "自动过滤已收录(避免浪费提交额度,速度稍微有点慢,大概每个URL慢200毫秒左右)功能不稳定，自动取消勾选请勿再次勾选");
  filterIndexedCheck_ = AddCheck(group, "filterIndexedCheck", QString());
  filterIndexedCheck_->setAccessibleName(caption);
  auto* captionLabel = new CaptionLabel(caption, filterIndexedCheck_, group);
  captionLabel->setObjectName(QStringLiteral("filterIndexedCaption"));
  row->addWidget(filterIndexedCheck_, 0, Qt::AlignTop);
  row->addWidget(captionLabel, 1);
  return group;
}

QGroupBox* MainWindow::BuildContentTypeGroup(QWidget* parent) {
  QGroupBox* group = AddGroup(parent, "contentTypeGroup", QStringLiteral("Content-type关键字过滤"));
  auto* column = new QVBoxLayout(group);
  contentTypesEdit_ = AddEdit(group, "contentTypesEdit");
  column->addWidget(contentTypesEdit_);
  column->addWidget(AddLabel(group, "contentTypeNoteLabel",
                             QStringLiteral("不懂不要乱改，默认就行。添加用半角逗号隔开“,”"), true));
  return group;
}

QGroupBox* MainWindow::BuildUrlPatternGroup(QWidget* parent) {
  QGroupBox* group = AddGroup(parent, "urlPatternGroup", QStringLiteral("URL匹配规则"));
  auto* column = new QVBoxLayout(group);
  urlPatternEdit_ = AddEdit(group, "urlPatternEdit");
  column->addWidget(urlPatternEdit_);
  column->addWidget(
      AddLabel(group, "urlPatternNoteLabel", QStringLiteral("不懂不要乱改，默认就行。正则匹配文本。"), true));
  column->addWidget(
      AddLabel(group, "urlPatternGroupLabel", QStringLiteral("第一个匹配子文本为URL文本。基本不需要修改。"), true));
  return group;
}

QGroupBox* MainWindow::BuildScheduleGroup(QWidget* parent) {
  QGroupBox* group = AddGroup(parent, "scheduleGroup", QStringLiteral("计划任务"));
  auto* grid = new QGridLayout(group);
  scheduleCheck_ = AddCheck(group, "scheduleCheck", QStringLiteral("每天定时开始任务，时间："));
  scheduleTimeEdit_ = new OneStopTimeEdit(group);
  scheduleTimeEdit_->setObjectName(QStringLiteral("scheduleTimeEdit"));
  scheduleTimeEdit_->setDisplayFormat(QStringLiteral("HH:mm"));
  // One row, the details in tool tips.
  const QString note = QStringLiteral("窗口开着时每天到点自动开始，错过（如电脑睡眠）则醒来后补上；每天一次。");
  scheduleCheck_->setToolTip(note);
  scheduleTimeEdit_->setToolTip(note);
  grid->addWidget(scheduleCheck_, 0, 0);
  grid->addWidget(scheduleTimeEdit_, 0, 1);
  // Offered where the desktop has a tray (Create shows it then).
  closeToTrayCheck_ = AddCheck(group, "closeToTrayCheck", QStringLiteral("关闭时隐藏到托盘"));
  closeToTrayCheck_->setToolTip(
      QStringLiteral("关闭窗口后程序在系统托盘继续运行，计划任务照常执行；从托盘图标的菜单退出。"));
  closeToTrayCheck_->setHidden(true);
  grid->addWidget(closeToTrayCheck_, 1, 0, 1, 2);
  return group;
}

// The [Extras] options: push history, sitemaps, robots rules.
QGroupBox* MainWindow::BuildExtrasGroup(QWidget* parent) {
  QGroupBox* group = AddGroup(parent, "extrasGroup", QStringLiteral("跨天推送与站点规则"));
  auto* grid = new QGridLayout(group);
  skipDaysSpin_ = new QSpinBox(group);
  skipDaysSpin_->setObjectName(QStringLiteral("skipDaysSpin"));
  skipDaysSpin_->setRange(0, kMaxSkipDays);
  skipDaysSpin_->setSuffix(QStringLiteral(" 天"));
  skipDaysSpin_->setToolTip(QStringLiteral("0：只跳过今日已推送的URL；N：最近N天内推送成功的URL采集时即跳过，不占推送配额"));
  useSitemapCheck_ = AddCheck(group, "useSitemapCheck", QStringLiteral("导入站点地图"));
  useSitemapCheck_->setToolTip(QStringLiteral("先采集robots.txt所列或/sitemap.xml站点地图中的URL，再采集首页链接"));
  robotsRulesCheck_ = AddCheck(group, "robotsRulesCheck", QStringLiteral("遵守robots规则"));
  robotsRulesCheck_->setToolTip(
      QStringLiteral("过滤robots.txt对Baiduspider(否则*)禁止抓取的URL，以及声明noindex的页面"));
  QLabel* label = AddLabel(group, "skipDaysLabel", QStringLiteral("跳过最近N天已推送："));
  label->setBuddy(skipDaysSpin_);
  grid->addWidget(label, 0, 0);
  grid->addWidget(skipDaysSpin_, 0, 1);
  grid->addWidget(useSitemapCheck_, 1, 0);
  grid->addWidget(robotsRulesCheck_, 1, 1, 1, 2);
  grid->setColumnStretch(2, 1);
  return group;
}

// The push targets beside Baidu's interface: IndexNow.
QWidget* MainWindow::BuildPushTargetsPage() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("pushTargetsPage"));
  auto* column = new QVBoxLayout(page);
  indexNowGroup_ = new IndexNowGroup(page);
  column->addWidget(indexNowGroup_);
  column->addStretch(1);
  return page;
}

QWidget* MainWindow::BuildLogPage() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("logPage"));
  auto* layout = new QVBoxLayout(page);
  logView_ = new QPlainTextEdit(page);
  logView_->setObjectName(QStringLiteral("logView"));
  logView_->setReadOnly(true);
  layout->addWidget(logView_);
  return page;
}

QWidget* MainWindow::BuildAboutPage() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("aboutPage"));
  auto* layout = new QVBoxLayout(page);
  auto* choices = new QHBoxLayout;
  const std::pair<const char*, QString> radios[] = {
      {"aboutRadio", QStringLiteral("关于软件")},
      {"noticeRadio", QStringLiteral("软件公告")},
      {"updateRadio", QStringLiteral("检查更新")},
  };
  aboutBrowser_ = new QTextBrowser(page);
  aboutBrowser_->setObjectName(QStringLiteral("aboutBrowser"));
  int choice = 1;
  for (const auto& [name, text] : radios) {
    auto* radio = new QRadioButton(text, page);
    radio->setObjectName(QString::fromLatin1(name));
    connect(radio, &QRadioButton::clicked, this, [this, choice] {
      if (hooks_.showAboutPage) hooks_.showAboutPage(choice, aboutBrowser_);
    });
    choices->addWidget(radio);
    ++choice;
  }
  choices->addStretch(1);
  choices->addLayout(BuildWindowOptionsRow(page));
  layout->addLayout(choices);
  layout->addWidget(aboutBrowser_, 1);
  return page;
}

// textEdited and clicked come from the user only; the window's own writes
// (setText, setChecked) never reach these handlers. Site and token have
// none: a task saves them when it starts.
void MainWindow::ConnectSettingsHandlers() {
  MainController* controller = controller_.get();
  // Each site keeps its own depth.
  connect(depthEdit_, &QLineEdit::textEdited, this, [this, controller](const QString& text) {
    saver_->SaveWhenTypingPauses(kDepthKey, [controller, depth = FromQString(text)] {
      SaveDepth(controller->state(), controller->ports(), depth);
    });
  });
  connect(quotaEdit_, &QLineEdit::textEdited, this, [this, controller](const QString& text) {
    const Text quota = FromQString(text);
    // A running crawl compares against it at its next stop test.
    controller->SetQuota(quota);
    saver_->SaveWhenTypingPauses(kQuotaKey, [controller, quota] { controller->SaveQuota(quota); });
  });
  connect(urlPatternEdit_, &QLineEdit::textEdited, this, [this, controller](const QString& text) {
    saver_->SaveWhenTypingPauses(kUrlPatternKey,
                                 [controller, pattern = FromQString(text)] { controller->SaveUrlPattern(pattern); });
  });
  connect(contentTypesEdit_, &QLineEdit::textEdited, this, [this, controller](const QString& text) {
    saver_->SaveWhenTypingPauses(kContentTypesKey,
                                 [controller, types = FromQString(text)] { controller->SaveContentTypes(types); });
  });
  connect(filterIndexedCheck_, &QCheckBox::clicked, this, [this, controller](bool checked) {
    saver_->SaveNow(kFilterIndexedKey, [controller, checked] { controller->SetFilterIndexed(checked); });
  });
  connect(batchPushCheck_, &QCheckBox::clicked, this, [this, controller](bool checked) {
    saver_->SaveNow(kBatchPushKey, [controller, checked] { controller->SaveBatchPush(checked); });
  });
  connect(skipDaysSpin_, &QSpinBox::valueChanged, this, [this] { SaveExtras(true); });
  connect(useSitemapCheck_, &QCheckBox::clicked, this, [this] { SaveExtras(false); });
  connect(robotsRulesCheck_, &QCheckBox::clicked, this, [this] { SaveExtras(false); });
  indexNowGroup_->OnChanged([this](bool typed) { SaveIndexNow(typed); });
  connect(scheduleCheck_, &QCheckBox::clicked, this, [this] { SaveSchedule(); });
  connect(scheduleTimeEdit_, &QTimeEdit::timeChanged, this, [this] { SaveSchedule(); });
}

void MainWindow::ConnectTaskHandlers() {
  connect(startButton_, &QPushButton::clicked, this, [this] { OnStartClicked(); });
  connect(fetchQuotaButton_, &QPushButton::clicked, this, [this] { OnFetchQuotaClicked(); });
  connect(clearLogButton_, &QPushButton::clicked, this, [this] { OnClearLogClicked(); });
  connect(clockTimer_, &QTimer::timeout, this, [this] { ShowClock(); });
  connect(scheduleTimer_, &QTimer::timeout, this, [this] { OnScheduleTimer(); });
  connect(progressTimer_, &QTimer::timeout, this, [this] { ShowTaskProgress(); });
  connect(events_.get(), &TaskEventSignals::stateChanged, this, [this](TaskState state) { OnTaskStateChanged(state); });
  connect(events_.get(), &TaskEventSignals::progressed, this,
          [this](const CrawlProgress& progress) { crawlProgress_ = progress; });
  connect(events_.get(), &TaskEventSignals::countersChanged, this,
          [this](const PushCounters& counters) { pushCounters_ = counters; });
}

void MainWindow::BeginCancellableCheck(QPushButton* button, const QString& status) {
  checkButton_ = button;
  checkButtonCaption_ = button->text();
  checkCancelled_ = std::make_shared<std::atomic<bool>>(false);
  button->setText(QStringLiteral("取消检查"));
  for (QPushButton* other : {startButton_, fetchQuotaButton_}) other->setEnabled(other == button);
  taskProgressLabel_->setText(status + QStringLiteral("（Esc取消）"));
}

void MainWindow::EndCancellableCheck() {
  if (!checkButton_) return;
  checkButton_->setText(checkButtonCaption_);
  checkButton_ = nullptr;
  for (QPushButton* button : {startButton_, fetchQuotaButton_}) button->setEnabled(true);
  // A task the check started shows its own caption from its state.
  startButton_->setText(ToQString(CaptionOf(controller_->State())));
  taskProgressLabel_->clear();
}

void MainWindow::CancelCheck() {
  if (checkCancelled_) checkCancelled_->store(true);
  taskProgressLabel_->setText(QStringLiteral("正在取消…"));
}

void MainWindow::OnTaskStateChanged(TaskState state) {
  const TaskState before = std::exchange(shownState_, state);
  if (before == TaskState::Idle && state != TaskState::Idle) {
    crawlProgress_ = {};
    pushCounters_ = {};
    pushStopAsked_ = false;
    progressTimer_->start();
  }
  if (state == TaskState::Idle && before != TaskState::Idle) {
    progressTimer_->stop();
    // Exact figures at the end, not the last tick's.
    view_->Flush();
    ShowCrawlCount();
    ShowTaskSummary();
    return;
  }
  ShowTaskProgress();
}

// The task's gathered URLs, as its events told them: the crawl's accepted
// count, then the push list's size. A new task counts from zero.
void MainWindow::ShowCrawlCount() {
  const std::size_t gathered = std::max(pushCounters_.listed, crawlProgress_.accepted);
  const QString count = ToQString(CrawlCountText(static_cast<int>(gathered)));
  if (crawlCountLabel_->text() != count) crawlCountLabel_->setText(count);
}

void MainWindow::ShowTaskProgress() {
  ShowCrawlCount();
  QString text;
  if (shownState_ == TaskState::Crawling) {
    text = QStringLiteral("采集第%1层：已检查 %2/%3，已采集 %4")
               .arg(crawlProgress_.level)
               .arg(crawlProgress_.checked)
               .arg(crawlProgress_.listSize)
               .arg(crawlProgress_.accepted);
  } else if (shownState_ == TaskState::Pushing) {
    text = QStringLiteral("推送中：已推送 %1/%2，成功 %3")
               .arg(pushCounters_.submitted)
               .arg(pushCounters_.listed)
               .arg(pushCounters_.succeeded);
    // The push in hand may wait for its reply up to the push time-out.
    if (pushStopAsked_) text += QStringLiteral("（正在停止，等待当前推送的回复）");
  }
  if (taskProgressLabel_->text() != text) taskProgressLabel_->setText(text);
}

void MainWindow::ShowTaskSummary() {
  lastSummary_ = view_->Summary();
  QStringList lines = SummaryLines(lastSummary_);
  lines.prepend(QStringLiteral("任务结束"));
  taskSummaryLabel_->setText(lines.join(QLatin1Char('\n')));
  // Failures at any target in red; a task that failed nothing in the usual colour.
  taskSummaryLabel_->setStyleSheet(lastSummary_.AllFailures() > 0 ? QStringLiteral("color: #c00000;") : QString());
  taskSummaryLabel_->show();
  taskProgressLabel_->setText(ToQString(StatusSummaryLine(lastSummary_)));
  const bool scheduled = std::exchange(scheduledRun_, false);
  if ((isMinimized() || isHidden() || scheduled) && notify_) {
    lines.removeFirst();
    notify_(QStringLiteral("Quillcast 任务结束"), lines.join(QLatin1Char('\n')));
  }
}

// The day count may be typed or stepped through: saved when that pauses.
// The three options are saved together, as the controls show them then.
void MainWindow::SaveExtras(bool typed) {
  MainController* controller = controller_.get();
  SaveTypedOrNow(kExtrasKey, typed, [controller, values = ExtrasFromControls()] { controller->SaveExtras(values); });
}

// The four values together, as the group shows them then.
void MainWindow::SaveIndexNow(bool typed) {
  MainController* controller = controller_.get();
  SaveTypedOrNow(kIndexNowKey, typed,
                 [controller, values = indexNowGroup_->Values()] { controller->SaveIndexNow(values); });
}

void MainWindow::SaveTypedOrNow(const char* key, bool typed, std::function<void()> save) {
  if (typed) {
    saver_->SaveWhenTypingPauses(key, std::move(save));
  } else {
    saver_->SaveNow(key, std::move(save));
  }
}

// On the window thread: the schedule's state is read by the schedule timer
// here. Three short writes, on a click or a change of the time.
void MainWindow::SaveSchedule() {
  if (backgroundCallRunning_) {
    scheduleSaveDeferred_ = true;
    return;
  }
  scheduleSaveDeferred_ = false;
  const QTime time = scheduleTimeEdit_->time();
  controller_->SaveSchedule(scheduleCheck_->isChecked(), time.hour() * 60 + time.minute());
}

void MainWindow::OnStartClicked() {
  if (checkButton_ == startButton_) {
    CancelCheck();
    return;
  }
  if (backgroundCallRunning_) return;
  switch (controller_->State()) {
    case TaskState::Crawling:
      // The crawl goes on while the question waits; a crawl that has ended
      // meanwhile (the quota) has nothing left to stop.
      if (prompter_->AskYesNo(controller_->StopQuestion(), {}) && controller_->State() == TaskState::Crawling) {
        controller_->RequestStop();
      }
      return;
    case TaskState::Pushing:
      AskToStopPushing();
      return;
    case TaskState::Idle:
      break;
  }
  // One task at a time: another site's daily run goes on.
  if (scheduledSites_->OtherRunning()) {
    prompter_->ShowMessage(Utf8ToText("另一个网站的计划任务正在运行，请稍后再试！"), {}, MessageIcon::Information);
    return;
  }
  StartInProfile(SettingsFromControls());
}

// The pushes go on while the question waits; its figures are those of
// when it was asked. A stop loses nothing pushed: the push in hand is
// awaited and recorded, the rest can be pushed by a later run.
void MainWindow::AskToStopPushing() {
  const std::size_t listed = controller_->state().pushList.PublishedCount();
  const Text question = Utf8ToText("是否停止推送？\r\n当前推送进度【" + std::to_string(pushCounters_.submitted) + "/" +
                                   std::to_string(listed) + "】，未推送的URL本次不再推送");
  if (prompter_->AskYesNoDefaultNo(question) && controller_->State() == TaskState::Pushing) {
    controller_->StopPushing();
    pushStopAsked_ = true;
    ShowTaskProgress();
  }
}

void MainWindow::OnFetchQuotaClicked() {
  if (checkButton_ == fetchQuotaButton_) {
    CancelCheck();
    return;
  }
  if (backgroundCallRunning_) return;
  // A quota typed before the click is written first, so that the answer,
  // which the controller saves, has the last word in the file.
  saver_->Flush();
  MainController* controller = controller_.get();
  SettingsSaver* saver = saver_.get();
  BeginCancellableCheck(fetchQuotaButton_, QStringLiteral("正在向推送接口获取剩余配额…"));
  RunOffWindowThread(
      [controller, saver, site = FromQString(siteEdit_->text()), token = FromQString(tokenEdit_->text()),
       cancelled = checkCancelled_] {
        saver->Wait();
        const TransferScope request([cancelled] { return cancelled->load(); });
        return controller->FetchQuota(site, token);
      },
      [this, controller, cancelled = checkCancelled_](const QuotaAnswer& answer) {
        EndCancellableCheck();
        if (cancelled->load() && answer.refusal) {
          taskProgressLabel_->setText(QStringLiteral("已取消获取配额"));
          return;
        }
        if (answer.refusal) {
          prompter_->ShowMessage(answer.refusal->message, {}, answer.refusal->icon);
          return;
        }
        quotaEdit_->setText(ToQString(answer.remain));
        controller->SetQuota(answer.remain);
      });
}

void MainWindow::OnClearLogClicked() {
  if (prompter_->AskYesNo(Utf8ToText("是否清空日志？"), {})) view_->ClearLog();
}

void MainWindow::OnScheduleTimer() {
  // A scheduled start checks the site over the network, as a click's
  // does: off the window thread, and not beside another such call or task.
  if (backgroundCallRunning_ || !scheduledSites_->AnyDue()) return;
  // The shown profile's run starts from the controls: what was typed is
  // written first.
  saver_->Flush();
  ScheduledSites* sites = scheduledSites_.get();
  // Marked before it starts: a short task may end before the answer comes.
  // Only the shown site's run ends in the window's summary.
  scheduledRun_ = controller_->ScheduleDue();
  RunOffWindowThread([sites, settings = SettingsFromControls()] { return sites->RunNextDue(settings); },
                     [this](bool started) {
                       if (!started) scheduledRun_ = false;
                     });
}

void MainWindow::ShowClock() {
  statusClockLabel_->setText(ToQString(FormatDateTime(clock_.Now(), "yyyy-MM-dd", " hh:mm:ss", true)));
}

TaskSettings MainWindow::SettingsFromControls() const {
  TaskSettings settings;
  settings.site = FromQString(siteEdit_->text());
  settings.token = FromQString(tokenEdit_->text());
  settings.depth = TextToNumber(FromQString(depthEdit_->text()));
  settings.quota = QuotaFromText(FromQString(quotaEdit_->text()));
  settings.urlPattern = FromQString(urlPatternEdit_->text());
  settings.contentTypes = FromQString(contentTypesEdit_->text());
  settings.filterIndexed = filterIndexedCheck_->isChecked();
  settings.batch = batchPushCheck_->isChecked();
  settings.extras = ExtrasFromControls();
  settings.indexNow = indexNowGroup_->Values();
  return settings;
}

ExtrasValues MainWindow::ExtrasFromControls() const {
  return {skipDaysSpin_->value(), useSitemapCheck_->isChecked(), robotsRulesCheck_->isChecked()};
}

// The loaded settings and the options of their own sections; showing them
// is no user's change, so nothing is saved.
void MainWindow::ShowSettings(const Startup& startup) {
  const TaskSettings& settings = startup.settings;
  setWindowTitle(ToQString(startup.caption));
  siteEdit_->setText(ToQString(settings.site));
  tokenEdit_->setText(ToQString(settings.token));
  depthEdit_->setText(ToQString(NumberToText(settings.depth)));
  quotaEdit_->setText(settings.quota ? ToQString(NumberToText(*settings.quota)) : QString());
  urlPatternEdit_->setText(ToQString(settings.urlPattern));
  contentTypesEdit_->setText(ToQString(settings.contentTypes));
  filterIndexedCheck_->setChecked(settings.filterIndexed);
  batchPushCheck_->setChecked(settings.batch);
  const DailySchedule& schedule = controller_->state().schedule;
  const QSignalBlocker blockSpin(skipDaysSpin_);
  const QSignalBlocker blockCheck(scheduleCheck_);
  const QSignalBlocker blockTime(scheduleTimeEdit_);
  skipDaysSpin_->setValue(settings.extras.skipDays);
  useSitemapCheck_->setChecked(settings.extras.useSitemap);
  robotsRulesCheck_->setChecked(settings.extras.robotsRules);
  indexNowGroup_->Show(settings.indexNow);
  scheduleCheck_->setChecked(schedule.enabled);
  scheduleTimeEdit_->setTime(QTime(schedule.minuteOfDay / 60, schedule.minuteOfDay % 60));
  apiAddressLabel_->setText(ToQString(controller_->state().endpoints.pushApi) + QStringLiteral("/urls?site="));
}

bool MainWindow::Create() {
  bool restarting = false;
  // The restart declines when the file could not be written (it would be
  // missing again after the restart, which would repeat without end).
  const std::optional<Startup> startup = controller_->OnWindowCreated([this, &restarting] {
    if (hooks_.restartProgram) restarting = hooks_.restartProgram();
  });
  // The start-up lines were logged on this thread: shown now.
  view_->Flush();
  // A settings file that is there but cannot be used has been reported;
  // the program ends rather than run on settings nobody chose.
  if (restarting || !startup) return false;
  ShowSettings(*startup);
  OnProfileOpened(runDirectory_);
  skinBox_->setCurrentIndex(std::max(0, skinBox_->findData(windowOptions_.skin)));
  closeToTrayCheck_->setHidden(!trayAvailable_);
  closeToTrayCheck_->setChecked(trayAvailable_ && windowOptions_.closeToTray);
  if (closeToTrayCheck_->isChecked()) Tray()->show();
  clockTimer_->start();
  scheduleTimer_->start();
  // The about page starts on its first choice.
  if (auto* aboutRadio = findChild<QRadioButton*>(QStringLiteral("aboutRadio"))) aboutRadio->setChecked(true);
  if (hooks_.showAboutPage) hooks_.showAboutPage(1, aboutBrowser_);
  return true;
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // Closed to the tray, the program and its schedule go on.
  if (!quitting_ && trayAvailable_ && closeToTrayCheck_->isChecked()) {
    SaveWindowGeometry();
    Tray()->show();
    hide();
    event->ignore();
    return;
  }
  // A run would be lost half-way: asked first, Return answers Yes.
  if (controller_->State() != TaskState::Idle || scheduledSites_->OtherRunning()) {
    if (!prompter_->AskYesNo(Utf8ToText("任务正在进行，确定退出吗？"), {})) {
      event->ignore();
      return;
    }
  }
  SaveWindowGeometry();
  clockTimer_->stop();
  scheduleTimer_->stop();
  progressTimer_->stop();
  // A check in progress would hold the closer until its time-out.
  if (checkCancelled_) checkCancelled_->store(true);
  saver_->Flush();
  // The task stops at its next test; a request hanging on a stalled server
  // is not waited for beyond the limit. The saver's writes and a start in
  // progress are waited for first: the start would undo the stop.
  // Shared with the closer: it may outlive this call when the wait gives up.
  auto closed = std::make_shared<std::promise<void>>();
  std::future<void> done = closed->get_future();
  closer_.start([this, closed] {
    saver_->Wait();
    helper_.waitForDone();
    scheduledSites_->OnClosing();
    controller_->OnClosing();
    closed->set_value();
  });
  if (done.wait_for(kCloseWaitLimit) != std::future_status::ready) endProcess_();
  event->accept();
}

QIcon ProgramIcon() {
  static const bool registered = (RegisterIconResource(), true);
  (void)registered;
  return QIcon(QStringLiteral(":/icons/quillcast.svg"));
}

// Beside the about page's choices: the skin.
QLayout* MainWindow::BuildWindowOptionsRow(QWidget* parent) {
  auto* row = new QHBoxLayout;
  skinBox_ = new QComboBox(parent);
  skinBox_->setObjectName(QStringLiteral("skinBox"));
  skinBox_->addItem(QStringLiteral("系统默认"), kSystemLook);
  for (const SkinPreset& preset : kSkinPresets) {
    skinBox_->addItem(QStringLiteral("皮肤%1").arg(preset.number), preset.number);
  }
  skinBox_->addItem(QStringLiteral("每次启动随机"), kRandomSkin);
  QLabel* label = AddLabel(parent, "skinLabel", QStringLiteral("界面皮肤："));
  label->setBuddy(skinBox_);
  row->addWidget(label);
  row->addWidget(skinBox_);
  return row;
}

void MainWindow::ConnectWindowOptions() {
  connect(skinBox_, &QComboBox::activated, this, [this](int index) {
    const int skin = skinBox_->itemData(index).toInt();
    if (hooks_.applySkin) hooks_.applySkin(skin);
    SaveWindowOptionNow("Skin", SkinText(skin));
  });
  connect(closeToTrayCheck_, &QCheckBox::clicked, this, [this](bool checked) {
    if (checked) {
      Tray()->show();
    } else if (tray_) {
      tray_->hide();
    }
    SaveWindowOptionNow("CloseToTray", checked ? "True" : "False");
  });
}

// On the window thread: a click's one short write, into the run
// directory's file whichever site is shown.
void MainWindow::SaveWindowOptionNow(const char* key, const std::string& value) {
  std::string whyNot;
  if (SaveWindowOption(runDirectory_, key, value, &whyNot)) return;
  AppendLog(*events_, clock_, Utf8ToText("配置文件【" + ConfigFilePath(runDirectory_) + "】写入失败：" + whyNot),
            LogKind::Failure);
}

// Where the window is and its size, for the next start; a maximised
// window keeps the place it had before.
void MainWindow::SaveWindowGeometry() {
  if (!shownOnce_) return;
  const bool maximized = isMaximized();
  if (maximized != windowOptions_.maximized) SaveWindowOptionNow("Maximized", maximized ? "True" : "False");
  windowOptions_.maximized = maximized;
  if (maximized || isMinimized()) return;
  const QRect geometry(pos(), size());
  if (geometry != windowOptions_.geometry) SaveWindowOptionNow("Geometry", GeometryText(geometry));
  windowOptions_.geometry = geometry;
}

QSystemTrayIcon* MainWindow::Tray() {
  if (tray_) return tray_;
  tray_ = new QSystemTrayIcon(windowIcon(), this);
  tray_->setObjectName(QStringLiteral("trayIcon"));
  tray_->setToolTip(QStringLiteral("Quillcast"));
  auto* menu = new QMenu(this);
  menu->setObjectName(QStringLiteral("trayMenu"));
  menu->addAction(QStringLiteral("显示窗口"), this, [this] { ShowFromTray(); });
  menu->addAction(QStringLiteral("退出"), this, [this] {
    quitting_ = true;
    if (close()) {
      QCoreApplication::quit();
    } else {
      quitting_ = false;
    }
  });
  tray_->setContextMenu(menu);
  connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) ShowFromTray();
  });
  return tray_;
}

void MainWindow::ShowFromTray() {
  showNormal();
  raise();
  activateWindow();
}

}  // namespace qc
