#include "window/main_window.h"

#include <unistd.h>

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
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
#include <utility>

#include "app/config_file.h"
#include "window/message_prompter.h"
#include "window/widget_window_port.h"

namespace qc {
namespace {

// The project's own pages, shown under the tabs.
constexpr const char* kHomePageUrl = "https://quillcast.example/";
constexpr const char* kGuideUrl = "https://quillcast.example/guide";
constexpr const char* kIssuesAddress = "issues@quillcast.example";
constexpr const char* kCommunityUrl = "https://quillcast.example/community";

QLabel* AddLabel(QWidget* parent, const char* name, const QString& text, bool wrap = false) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QString::fromLatin1(name));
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

QGroupBox* AddGroup(QWidget* parent, const char* name, const QString& title) {
  auto* group = new QGroupBox(title, parent);
  group->setObjectName(QString::fromLatin1(name));
  return group;
}

QLabel* AddLink(QWidget* parent, const char* name, const QString& text, const QString& target) {
  auto* link = new QLabel(parent);
  link->setObjectName(QString::fromLatin1(name));
  link->setTextFormat(Qt::RichText);
  link->setText(QStringLiteral("<a href=\"%1\">%2</a>").arg(target.toHtmlEscaped(), text.toHtmlEscaped()));
  return link;
}

// The check box's caption is too long for one line, and a check box does
// not wrap its caption; a wrapping label beside it takes the caption and
// passes clicks on to the box, so the caption still toggles it.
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
  port_ = std::make_unique<WidgetWindowPort>();
  prompter_ = std::make_unique<MessageBoxPrompter>(this);
  controller_ = std::make_unique<MainController>(runDirectory_, Ports{*port_, *prompter_, clock_}, options);
  BuildControls();
  ConnectHandlers();
}

MainWindow::~MainWindow() {
  if (background_.joinable()) background_.join();
  controller_.reset();
}

void MainWindow::BuildControls() {
  setObjectName(QStringLiteral("mainWindow"));
  setWindowTitle(ToQString(InitialControlTexts().at(Control::WindowCaption)));
  resize(874, 611);
  move(50, 50);

  auto* central = new QWidget(this);
  central->setObjectName(QStringLiteral("centralArea"));
  setCentralWidget(central);
  auto* layout = new QVBoxLayout(central);

  // Across the top: the push interface's address with the site and token
  // boxes under it, and the hints.
  QGroupBox* apiGroup = AddGroup(central, "pushApiGroup", QStringLiteral("百度接口调用"));
  auto* apiLayout = new QGridLayout(apiGroup);
  apiAddressLabel_ = AddLabel(apiGroup, "apiAddressLabel", QStringLiteral("http://data.zz.baidu.com/urls?site="));
  QLabel* tokenKeyLabel = AddLabel(apiGroup, "apiTokenKeyLabel", QStringLiteral("&token="));
  siteEdit_ = AddEdit(apiGroup, "siteEdit");
  tokenEdit_ = AddEdit(apiGroup, "tokenEdit");
  // Kept as the window has always shown it; removing a site needs nothing
  // more than emptying the box.
  QPushButton* deleteSiteButton = AddButton(apiGroup, "deleteSiteButton", QStringLiteral("删除网站"));
  apiLayout->addWidget(apiAddressLabel_, 0, 0);
  apiLayout->addWidget(tokenKeyLabel, 0, 1);
  apiLayout->addWidget(siteEdit_, 1, 0);
  apiLayout->addWidget(tokenEdit_, 1, 1);
  apiLayout->addWidget(deleteSiteButton, 1, 2);
  apiLayout->addWidget(
      AddLabel(apiGroup, "spiderHintLabel", QStringLiteral("配置完之后，程序蜘蛛会自动爬取站内链接向百度提交"), true),
      2, 0, 1, 2);
  apiLayout->addWidget(AddLabel(apiGroup, "quotaHintLabel",
                                QStringLiteral("提示：推送前无需核实是否重复，软件根会据日志判定，以防止浪费URL配额数量，"
                                               "配额数量由百度官方决定！"),
                                true),
                       3, 0, 1, 2);
  apiLayout->addWidget(AddLabel(apiGroup, "crawlerNoticeLabel",
                                QStringLiteral("此蜘蛛爬虫为软件内部，非搜索引擎。\n爬取量会比较大。\n建议关闭站点防CC功能"),
                                true),
                       2, 2, 2, 1);
  apiLayout->setColumnStretch(0, 3);
  apiLayout->setColumnStretch(1, 2);
  layout->addWidget(apiGroup);

  // The tabs, with the task's column to their right.
  auto* middle = new QHBoxLayout;
  tabs_ = new QTabWidget(central);
  tabs_->setObjectName(QStringLiteral("pageTabs"));
  tabs_->addTab(BuildSettingsPage(), QStringLiteral("设置"));
  tabs_->addTab(BuildLogPage(), QStringLiteral("日志输出"));
  tabs_->addTab(BuildAboutPage(), QStringLiteral("关于软件"));
  middle->addWidget(tabs_, 1);

  auto* column = new QVBoxLayout;
  startButton_ = AddButton(central, "startButton", ToQString(CaptionIdle()));
  startButton_->setMinimumHeight(36);
  clearLogButton_ = AddButton(central, "clearLogButton", QStringLiteral("清空数据"));
  depthEdit_ = AddEdit(central, "depthEdit");
  depthEdit_->setText(ToQString(InitialControlTexts().at(Control::DepthBox)));
  column->addWidget(startButton_);
  column->addWidget(clearLogButton_);
  column->addWidget(AddLabel(central, "depthLabel", QStringLiteral("页面爬取深度：")));
  column->addWidget(depthEdit_);
  column->addWidget(AddLabel(central, "depthHintLabel",
                             QStringLiteral("深度越大爬取越慢，爬虫呈树形状分散\n\n比较大的站点建议最高5级,最小为0\n\n"
                                            "本功能强烈建议关闭站点防CC功能"),
                             true));
  const std::pair<Control, const char*> counters[] = {
      {Control::CrawlCountLabel, "crawlCountLabel"}, {Control::ProgressLabel, "progressLabel"},
      {Control::SuccessLabel, "successCountLabel"},  {Control::SubmittedLabel, "submittedCountLabel"},
      {Control::RemainLabel, "remainLabel"},
  };
  for (const auto& [control, name] : counters) {
    QLabel* label = AddLabel(central, name, ToQString(InitialControlTexts().at(control)));
    port_->Bind(control, label);
    column->addWidget(label);
  }
  column->addStretch(1);
  auto* columnWidget = new QWidget(central);
  columnWidget->setObjectName(QStringLiteral("taskColumn"));
  columnWidget->setLayout(column);
  columnWidget->setFixedWidth(200);
  middle->addWidget(columnWidget);
  layout->addLayout(middle, 1);

  // Under the tabs: the about link, the project's pages and its contacts.
  auto* links = new QHBoxLayout;
  QLabel* aboutLink = AddLink(central, "aboutLink", QStringLiteral("关于软件"), QStringLiteral("about:"));
  connect(aboutLink, &QLabel::linkActivated, this, [this] {
    if (hooks_.openAboutWindow) hooks_.openAboutWindow(this);
  });
  QLabel* homeLink =
      AddLink(central, "homePageLink", QStringLiteral("Quillcast 主页"), QString::fromLatin1(kHomePageUrl));
  QLabel* guideLink = AddLink(central, "guideLink", QStringLiteral("使用说明"), QString::fromLatin1(kGuideUrl));
  homeLink->setOpenExternalLinks(true);
  guideLink->setOpenExternalLinks(true);
  links->addWidget(aboutLink);
  links->addWidget(homeLink);
  links->addWidget(guideLink);
  links->addStretch(1);
  links->addWidget(AddLabel(central, "contactLabel",
                            QStringLiteral("使用中遇到问题&BUG请联系：问题反馈 %1 ，用户交流 %2")
                                .arg(QString::fromLatin1(kIssuesAddress), QString::fromLatin1(kCommunityUrl))));
  layout->addLayout(links);

  // The status bar: the last log line, and the clock.
  auto* statusMessage = AddLabel(this, "statusMessageLabel", QString());
  auto* statusClock = AddLabel(this, "statusClockLabel", QString());
  statusBar()->setObjectName(QStringLiteral("statusBar"));
  statusBar()->addWidget(statusMessage, 1);
  statusBar()->addPermanentWidget(statusClock);

  port_->Bind(Control::SiteBox, siteEdit_);
  port_->Bind(Control::TokenBox, tokenEdit_);
  port_->Bind(Control::DepthBox, depthEdit_);
  port_->Bind(Control::QuotaBox, quotaEdit_);
  port_->Bind(Control::UrlPatternBox, urlPatternEdit_);
  port_->Bind(Control::ContentTypeBox, contentTypesEdit_);
  port_->Bind(Control::StartButton, startButton_);
  port_->Bind(Control::WindowCaption, this);
  port_->Bind(Control::StatusMessage, statusMessage);
  port_->Bind(Control::StatusClock, statusClock);
  port_->BindFilterIndexed(filterIndexedCheck_);
  port_->BindLog(logView_);

  clockTimer_ = new QTimer(this);
  clockTimer_->setObjectName(QStringLiteral("clockTimer"));
  clockTimer_->setInterval(kClockTimerPeriodMs);
  quotaTimer_ = new QTimer(this);
  quotaTimer_->setObjectName(QStringLiteral("quotaTimer"));
  quotaTimer_->setInterval(kQuotaTimerPeriodMs);
  scheduleTimer_ = new QTimer(this);
  scheduleTimer_->setObjectName(QStringLiteral("scheduleTimer"));
  scheduleTimer_->setInterval(kScheduleTimerPeriodMs);
}

QWidget* MainWindow::BuildSettingsPage() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("settingsPage"));
  auto* grid = new QGridLayout(page);

  QGroupBox* quotaGroup = AddGroup(page, "quotaGroup", QStringLiteral("百度推送配额设置"));
  auto* quotaLayout = new QGridLayout(quotaGroup);
  quotaEdit_ = AddEdit(quotaGroup, "quotaEdit");
  fetchQuotaButton_ = AddButton(quotaGroup, "fetchQuotaButton", QStringLiteral("提交首页链接自动获取"));
  quotaLayout->addWidget(AddLabel(quotaGroup, "quotaLabel", QStringLiteral("推送额度/采集数量：")), 0, 0);
  quotaLayout->addWidget(quotaEdit_, 0, 1);
  quotaLayout->addWidget(fetchQuotaButton_, 1, 1);
  quotaLayout->setColumnStretch(1, 1);
  quotaLayout->addWidget(AddLabel(quotaGroup, "quotaNoteLabel",
                                  QStringLiteral("必须设置，防止爬虫采集慢，采集到固定数量范围自动停止"), true),
                         2, 0, 1, 2);
  batchPushCheck_ = new QCheckBox(QStringLiteral("批量推送"), quotaGroup);
  batchPushCheck_->setToolTip(QStringLiteral("每次请求最多2000条URL"));
  batchPushCheck_->setObjectName(QStringLiteral("batchPushCheck"));
  // Beside the fetch-quota button, where the row has room: the page keeps
  // the window's size.
  quotaLayout->addWidget(batchPushCheck_, 1, 0);

  QGroupBox* filterGroup = AddGroup(page, "filterGroup", QStringLiteral("过滤规则"));
  auto* filterLayout = new QHBoxLayout(filterGroup);
  const QString filterCaption = QStringLiteral(
      "自动过滤已收录(避免浪费提交额度,速度稍微有点慢,大概每个URL慢200毫秒左右)功能不稳定，自动取消勾选请勿再次勾选");
  filterIndexedCheck_ = new QCheckBox(filterGroup);
  filterIndexedCheck_->setObjectName(QStringLiteral("filterIndexedCheck"));
  filterIndexedCheck_->setAccessibleName(filterCaption);
  auto* caption = new CaptionLabel(filterCaption, filterIndexedCheck_, filterGroup);
  caption->setObjectName(QStringLiteral("filterIndexedCaption"));
  filterLayout->addWidget(filterIndexedCheck_, 0, Qt::AlignTop);
  filterLayout->addWidget(caption, 1);

  QGroupBox* contentTypeGroup = AddGroup(page, "contentTypeGroup", QStringLiteral("Content-type关键字过滤"));
  auto* contentTypeLayout = new QVBoxLayout(contentTypeGroup);
  contentTypesEdit_ = AddEdit(contentTypeGroup, "contentTypesEdit");
  contentTypeLayout->addWidget(contentTypesEdit_);
  contentTypeLayout->addWidget(AddLabel(contentTypeGroup, "contentTypeNoteLabel",
                                        QStringLiteral("不懂不要乱改，默认就行。添加用半角逗号隔开“,”"), true));

  QGroupBox* patternGroup = AddGroup(page, "urlPatternGroup", QStringLiteral("URL匹配规则"));
  auto* patternLayout = new QVBoxLayout(patternGroup);
  urlPatternEdit_ = AddEdit(patternGroup, "urlPatternEdit");
  patternLayout->addWidget(urlPatternEdit_);
  patternLayout->addWidget(
      AddLabel(patternGroup, "urlPatternNoteLabel", QStringLiteral("不懂不要乱改，默认就行。正则匹配文本。"), true));
  patternLayout->addWidget(AddLabel(patternGroup, "urlPatternGroupLabel",
                                    QStringLiteral("第一个匹配子文本为URL文本。基本不需要修改。"), true));

  QGroupBox* scheduleGroup = AddGroup(page, "scheduleGroup", QStringLiteral("计划任务"));
  auto* scheduleLayout = new QGridLayout(scheduleGroup);
  scheduleCheck_ = new QCheckBox(QStringLiteral("每天定时开始任务，时间："), scheduleGroup);
  scheduleCheck_->setObjectName(QStringLiteral("scheduleCheck"));
  scheduleTimeEdit_ = new QTimeEdit(scheduleGroup);
  scheduleTimeEdit_->setObjectName(QStringLiteral("scheduleTimeEdit"));
  scheduleTimeEdit_->setDisplayFormat(QStringLiteral("HH:mm"));
  // One row, the details in tool tips, the margins of the extras group
  // beside it: the page keeps the window's size.
  const QString scheduleNote =
      QStringLiteral("窗口开着时每天到点自动开始，错过（如电脑睡眠）则醒来后补上；每天一次。");
  scheduleCheck_->setToolTip(scheduleNote);
  scheduleTimeEdit_->setToolTip(scheduleNote);
  scheduleLayout->setContentsMargins(6, 2, 6, 2);
  scheduleLayout->setVerticalSpacing(2);
  scheduleLayout->addWidget(scheduleCheck_, 0, 0);
  scheduleLayout->addWidget(scheduleTimeEdit_, 0, 1);

  grid->addWidget(quotaGroup, 0, 0);
  grid->addWidget(filterGroup, 1, 0);
  grid->addWidget(scheduleGroup, 2, 0);
  grid->addWidget(contentTypeGroup, 0, 1);
  grid->addWidget(patternGroup, 1, 1);
  grid->addWidget(BuildExtrasGroup(page), 2, 1);
  grid->setColumnStretch(0, 1);
  grid->setColumnStretch(1, 1);
  grid->setRowStretch(3, 1);
  return page;
}

QWidget* MainWindow::BuildExtrasGroup(QWidget* parent) {
  QGroupBox* group = AddGroup(parent, "extrasGroup", QStringLiteral("跨天推送与站点规则"));
  auto* layout = new QGridLayout(group);
  skipDaysSpin_ = new QSpinBox(group);
  skipDaysSpin_->setObjectName(QStringLiteral("skipDaysSpin"));
  skipDaysSpin_->setRange(0, kMaxSkipDays);
  skipDaysSpin_->setSuffix(QStringLiteral(" 天"));
  skipDaysSpin_->setToolTip(QStringLiteral("0：只跳过今日已推送的URL；N：最近N天内推送成功的URL采集时即跳过，不占推送配额"));
  useSitemapCheck_ = new QCheckBox(QStringLiteral("导入站点地图"), group);
  useSitemapCheck_->setObjectName(QStringLiteral("useSitemapCheck"));
  useSitemapCheck_->setToolTip(QStringLiteral("先采集robots.txt所列或/sitemap.xml站点地图中的URL，再采集首页链接"));
  robotsRulesCheck_ = new QCheckBox(QStringLiteral("遵守robots规则"), group);
  robotsRulesCheck_->setObjectName(QStringLiteral("robotsRulesCheck"));
  robotsRulesCheck_->setToolTip(
      QStringLiteral("过滤robots.txt对Baiduspider(否则*)禁止抓取的URL，以及声明noindex的页面"));
  QLabel* label = AddLabel(group, "skipDaysLabel", QStringLiteral("跳过最近N天已推送："));
  label->setBuddy(skipDaysSpin_);
  // Two short rows: the page keeps the window's size.
  layout->setContentsMargins(6, 2, 6, 2);
  layout->setVerticalSpacing(2);
  layout->addWidget(label, 0, 0);
  layout->addWidget(skipDaysSpin_, 0, 1);
  layout->addWidget(useSitemapCheck_, 1, 0);
  layout->addWidget(robotsRulesCheck_, 1, 1, 1, 2);
  layout->setColumnStretch(2, 1);
  return group;
}

void MainWindow::ShowExtras() {
  const ExtrasValues values = controller_->state().extras.Values();
  // Loading is no user's change: nothing to save.
  const QSignalBlocker blockSpin(skipDaysSpin_);
  skipDaysSpin_->setValue(values.skipDays);
  useSitemapCheck_->setChecked(values.useSitemap);
  robotsRulesCheck_->setChecked(values.robotsRules);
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
  layout->addLayout(choices);
  layout->addWidget(aboutBrowser_, 1);
  return page;
}

void MainWindow::ConnectHandlers() {
  // textEdited and clicked come from the user only; the core's own writes
  // (setText, setChecked) never reach these handlers.
  OnUserEdit(siteEdit_, Control::SiteBox, false, Handler::Quota);
  OnUserEdit(tokenEdit_, Control::TokenBox, false, Handler::Quota);
  OnUserEdit(depthEdit_, Control::DepthBox, false, Handler::Quota);
  OnUserEdit(quotaEdit_, Control::QuotaBox, true, Handler::Quota);
  OnUserEdit(urlPatternEdit_, Control::UrlPatternBox, true, Handler::UrlPattern);
  OnUserEdit(contentTypesEdit_, Control::ContentTypeBox, true, Handler::ContentTypes);
  connect(filterIndexedCheck_, &QCheckBox::clicked, this, [this](bool checked) {
    port_->UserSetFilterIndexed(checked);
    RunHandler(Handler::FilterIndexed);
  });
  connect(skipDaysSpin_, &QSpinBox::valueChanged, this, [this] { RunHandler(Handler::Extras); });
  connect(useSitemapCheck_, &QCheckBox::clicked, this, [this] { RunHandler(Handler::Extras); });
  connect(robotsRulesCheck_, &QCheckBox::clicked, this, [this] { RunHandler(Handler::Extras); });

  connect(batchPushCheck_, &QCheckBox::clicked, this, [this] { RunHandler(Handler::BatchPush); });
  connect(scheduleCheck_, &QCheckBox::clicked, this, [this] { RunHandler(Handler::Schedule); });
  connect(scheduleTimeEdit_, &QTimeEdit::timeChanged, this, [this] { RunHandler(Handler::Schedule); });

  connect(startButton_, &QPushButton::clicked, this, [this] {
    if (BackgroundCallRunning()) return;
    // Only the idle start checks the site over the network; the stop
    // question and the pushing phase stay here.
    if (port_->ReadText(Control::StartButton) == CaptionIdle()) {
      RunOffWindowThread([this] { controller_->OnStartClicked(); });
    } else {
      controller_->OnStartClicked();
    }
  });
  connect(fetchQuotaButton_, &QPushButton::clicked, this, [this] {
    if (BackgroundCallRunning()) return;
    RunOffWindowThread([this] { controller_->OnFetchQuotaClicked(); });
  });
  connect(clearLogButton_, &QPushButton::clicked, this, [this] { controller_->OnClearLogClicked(); });
  connect(clockTimer_, &QTimer::timeout, this, [this] { controller_->OnClockTimer(); });
  connect(quotaTimer_, &QTimer::timeout, this, [this] { OnQuotaTimer(); });
  connect(scheduleTimer_, &QTimer::timeout, this, [this] { OnScheduleTimer(); });
}

void MainWindow::OnUserEdit(QLineEdit* edit, Control control, bool hasHandler, Handler handler) {
  connect(edit, &QLineEdit::textEdited, this, [this, control, hasHandler, handler](const QString& text) {
    port_->UserEdited(control, text);
    if (hasHandler) RunHandler(handler);
  });
}

void MainWindow::RunHandler(Handler handler) {
  if (BackgroundCallRunning()) {
    if (std::find(deferred_.begin(), deferred_.end(), handler) == deferred_.end()) deferred_.push_back(handler);
    return;
  }
  switch (handler) {
    case Handler::Quota:
      controller_->OnQuotaChanged();
      break;
    case Handler::FilterIndexed:
      controller_->OnFilterIndexedClicked();
      break;
    case Handler::UrlPattern:
      controller_->OnUrlPatternChanged();
      break;
    case Handler::ContentTypes:
      controller_->OnContentTypesChanged();
      break;
    case Handler::BatchPush:
      controller_->OnBatchPushChanged(batchPushCheck_->isChecked());
      break;
    case Handler::Schedule: {
      const QTime time = scheduleTimeEdit_->time();
      controller_->OnScheduleChanged(scheduleCheck_->isChecked(), time.hour() * 60 + time.minute());
      break;
    }
    case Handler::Extras:
      // The controls as they are now: a deferred run saves the latest.
      controller_->OnExtrasChanged(
          {skipDaysSpin_->value(), useSitemapCheck_->isChecked(), robotsRulesCheck_->isChecked()});
      break;
  }
}

void MainWindow::RunOffWindowThread(std::function<void()> call) {
  background_ = std::thread([this, call = std::move(call)] {
    call();
    QMetaObject::invokeMethod(this, [this] { FinishBackgroundCall(); }, Qt::QueuedConnection);
  });
}

void MainWindow::FinishBackgroundCall() {
  if (background_.joinable()) background_.join();
  std::vector<Handler> handlers;
  handlers.swap(deferred_);
  for (Handler handler : handlers) RunHandler(handler);
}

void MainWindow::OnQuotaTimer() {
  // Paused while its handler runs, so ticks never pile up behind it.
  quotaTimer_->stop();
  controller_->OnQuotaTimer();
  quotaTimer_->start(kQuotaTimerPeriodMs);
}

void MainWindow::OnScheduleTimer() {
  // The scheduled start checks the site over the network, as a click's
  // does: off the window thread, and not beside another such call.
  if (BackgroundCallRunning()) return;
  if (!IsScheduleDue(controller_->state().schedule, clock_.Now())) return;
  RunOffWindowThread([this] { controller_->OnScheduleTimer(); });
}

// The options of their own sections, as loaded; set without running their
// handlers.
void MainWindow::ShowPushAndSchedule() {
  const AppState& state = controller_->state();
  const QSignalBlocker blockBatch(batchPushCheck_);
  const QSignalBlocker blockCheck(scheduleCheck_);
  const QSignalBlocker blockTime(scheduleTimeEdit_);
  batchPushCheck_->setChecked(state.batchPush.load());
  scheduleCheck_->setChecked(state.schedule.enabled);
  scheduleTimeEdit_->setTime(QTime(state.schedule.minuteOfDay / 60, state.schedule.minuteOfDay % 60));
}

bool MainWindow::Create() {
  bool restarting = false;
  // The restart declines when the file could not be written (it would be
  // missing again after the restart, which would repeat without end).
  const bool usable = controller_->OnWindowCreated([this, &restarting] {
    if (hooks_.restartProgram) restarting = hooks_.restartProgram();
  });
  // A settings file that is there but cannot be used has been reported;
  // the program ends rather than run on settings nobody chose.
  if (restarting || !usable) return false;
  apiAddressLabel_->setText(ToQString(controller_->state().endpoints.pushApi) + QStringLiteral("/urls?site="));
  ShowPushAndSchedule();
  ShowExtras();
  clockTimer_->start();
  quotaTimer_->start();
  scheduleTimer_->start();
  // The about page starts on its first choice.
  if (auto* aboutRadio = findChild<QRadioButton*>(QStringLiteral("aboutRadio"))) aboutRadio->setChecked(true);
  if (hooks_.showAboutPage) hooks_.showAboutPage(1, aboutBrowser_);
  return true;
}

void MainWindow::closeEvent(QCloseEvent* event) {
  clockTimer_->stop();
  quotaTimer_->stop();
  scheduleTimer_->stop();
  // The task stops at its next test; a request hanging on a stalled server
  // is not waited for beyond the limit.
  // Shared with the closer: it may outlive this call when the wait gives up.
  auto closed = std::make_shared<std::promise<void>>();
  std::future<void> done = closed->get_future();
  std::thread closer([this, closed] {
    if (background_.joinable()) background_.join();
    controller_->OnClosing();
    closed->set_value();
  });
  if (done.wait_for(kCloseWaitLimit) == std::future_status::ready) {
    closer.join();
  } else {
    closer.detach();
    endProcess_();
  }
  event->accept();
}

}  // namespace qc
