// The main window's handlers for several sites: the site box over the
// profiles, "删除网站", the history page and its re-push.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>

#include <cmath>

#include "app/activity_log.h"
#include "app/config_file.h"
#include "app/date_time.h"
#include "window/history_page.h"
#include "http/transfer_scope.h"
#include "window/main_window_helper.h"
#include "window/message_prompter.h"
#include "window/qt_text.h"
#include "window/settings_saver.h"
#include "window/site_list.h"
#include "window/task_event_signals.h"
#include "window/task_view.h"

namespace qc {

QWidget* MainWindow::BuildSiteBox(QWidget* parent) {
  siteBox_ = new QComboBox(parent);
  siteBox_->setObjectName(QStringLiteral("siteBox"));
  siteList_ = std::make_unique<SiteList>(runDirectory_, siteBox_);
  // The box's line is the site box the rest of the window reads and writes.
  siteEdit_ = siteBox_->lineEdit();
  siteEdit_->setObjectName(QStringLiteral("siteEdit"));
  profileDirectory_ = runDirectory_;
  return siteBox_;
}

void MainWindow::ConnectSiteHandlers() {
  connect(siteBox_, &QComboBox::activated, this, [this](int index) { OnSiteChosen(index); });
  connect(siteEdit_, &QLineEdit::textChanged, this, [this] { FollowTypedSite(); });
  connect(tabs_, &QTabWidget::currentChanged, this, [this] {
    if (tabs_->currentWidget() == historyPage_) LoadHistory();
  });
  // A task that ended added to today's log.
  connect(events_.get(), &TaskEventSignals::stateChanged, this, [this](TaskState state) {
    if (state == TaskState::Idle && tabs_->currentWidget() == historyPage_) LoadHistory();
  });
  historyPage_->SetRepush([this](std::vector<Text> urls) { RepushUrls(std::move(urls)); });
}

void MainWindow::LoadHistory() { historyPage_->Load(profileDirectory_, clock_.Now()); }

void MainWindow::OnProfileOpened(const std::string& directory) {
  const bool switched = directory != profileDirectory_;
  profileDirectory_ = directory;
  siteList_->Refresh(directory);
  if (const auto profile = siteList_->ProfileOf(directory); profile && switched) {
    siteEdit_->setText(ToQString(profile->site));
  }
  FollowTypedSite();
  if (tabs_->currentWidget() == historyPage_) LoadHistory();
}

// Settings typed while the site box names another site than the chosen
// one are held for that site; those typed before belong to the chosen one.
void MainWindow::FollowTypedSite() {
  const bool other = siteList_->NamesAnotherSite(FromQString(siteEdit_->text()), profileDirectory_);
  if (other == saver_->Held()) return;
  if (other) saver_->Flush();
  saver_->SetHeld(other);
  if (!other) saver_->Flush();
}

void MainWindow::OnSiteChosen(int index) {
  const std::optional<SiteProfile> profile = siteList_->ProfileAt(index);
  if (!profile || profile->directory == profileDirectory_) return;
  if (backgroundCallRunning_ || controller_->State() != TaskState::Idle) {
    siteList_->Refresh(profileDirectory_);
    FollowTypedSite();
    prompter_->ShowMessage(Utf8ToText("任务进行中，请等任务结束后再切换网站"), {}, MessageIcon::Warning);
    return;
  }
  SwitchProfile(profile->directory);
}

void MainWindow::SwitchProfile(const std::string& directory) {
  // The last site's typed settings go to its own file first; those held
  // for an address never started are dropped.
  if (saver_->Held()) saver_->TakeWaiting();
  saver_->SetHeld(false);
  saver_->Flush();
  MainController* controller = controller_.get();
  SettingsSaver* saver = saver_.get();
  RunOffWindowThread(
      [controller, saver, directory, caption = FromQString(windowTitle())] {
        saver->Wait();
        return controller->OpenProfile(directory, caption);
      },
      [this, directory](const std::optional<Startup>& startup) {
        if (!startup) {
          OnProfileOpened(profileDirectory_);
          return;
        }
        // The log and the counters are the chosen site's.
        view_->ClearLog();
        view_->ShowCounters(PushCounters{0, 0, 0, Text("0")});
        ShowSettings(*startup);
        OnProfileOpened(directory);
      });
}

void MainWindow::OnDeleteSiteClicked() {
  const std::optional<SiteProfile> profile = siteList_->ProfileOf(profileDirectory_);
  if (!profile) return;
  if (profile->first()) {
    prompter_->ShowMessage(Utf8ToText("第一个网站的配置就是程序目录本身，不能删除；可直接修改网址。"), {},
                           MessageIcon::Information);
    return;
  }
  if (backgroundCallRunning_ || controller_->State() != TaskState::Idle) {
    prompter_->ShowMessage(Utf8ToText("任务进行中，请等任务结束后再删除网站"), {}, MessageIcon::Warning);
    return;
  }
  const Text question = Utf8ToText("是否删除网站【") + profile->site +
                        Utf8ToText("】？\r\n其配置和推送成功日志将移到【" + std::string(kDeletedProfilesFolder) +
                                   "】文件夹保留，不会删除。");
  if (!prompter_->AskYesNoDefaultNo(question)) return;
  // No typed change of this site may land in its folder once it moved.
  saver_->Flush();
  saver_->Wait();
  std::string whyNot;
  const Text stamp = FormatDateTime(clock_.Now(), "yyyyMMdd", "-HHmmss", true);
  const auto moved = RemoveSiteProfile(siteList_->baseDirectory(), *profile, stamp, &whyNot);
  if (!moved) {
    prompter_->ShowMessage(Utf8ToText("删除网站失败：" + whyNot), {}, MessageIcon::Error);
    return;
  }
  prompter_->ShowMessage(Utf8ToText("网站已删除，其配置和推送成功日志保留在：\r\n" + *moved), {},
                         MessageIcon::Information);
  SwitchProfile(siteList_->baseDirectory());
}

void MainWindow::StartInProfile(TaskSettings settings) {
  const bool switching = siteList_->NamesAnotherSite(settings.site, profileDirectory_);
  if (!switching && !siteList_->ProfileOf(profileDirectory_)) {
    prompter_->ShowMessage(Utf8ToText("无法为该网址建立网站配置"), {}, MessageIcon::Error);
    return;
  }
  if (switching) view_->ClearLog();
  // The file holds what the task starts with. What was typed while the box
  // named the other site is that site's: written into its profile once it
  // is open, never into the one shown.
  std::vector<std::function<void()>> typedForIt;
  if (switching) {
    typedForIt = saver_->TakeWaiting();
  } else {
    saver_->Flush();
  }
  MainController* controller = controller_.get();
  SettingsSaver* saver = saver_.get();
  // The start checks the site with a request, which the user may cancel.
  BeginCancellableCheck(startButton_, QStringLiteral("正在检查网站 %1 能否访问…").arg(ToQString(settings.site).trimmed()));
  RunOffWindowThread(
      [controller, saver, switching, base = siteList_->baseDirectory(), from = ConfigFilePath(profileDirectory_),
       caption = FromQString(windowTitle()), settings = std::move(settings), typedForIt = std::move(typedForIt),
       cancelled = checkCancelled_] {
        StartAnswer answer;
        if (switching) {
          // The new profile copies the shown one's file as the saves left it.
          saver->Wait();
          std::optional<SiteProfile> profile = FindSiteProfile(base, settings.site);
          if (!profile) profile = CreateSiteProfile(base, settings.site, from, &answer.whyNot);
          answer.opened = profile && controller->OpenProfile(profile->directory, caption).has_value();
          if (!answer.opened) return answer;
          answer.directory = profile->directory;
          for (const std::function<void()>& save : typedForIt) save();
        }
        const TransferScope check([cancelled] { return cancelled->load(); });
        answer.refusal = controller->Start(settings);
        return answer;
      },
      [this, cancelled = checkCancelled_](const StartAnswer& answer) { OnStartAnswered(answer, *cancelled); });
}

void MainWindow::OnStartAnswered(const StartAnswer& answer, bool cancelled) {
  EndCancellableCheck();
  if (!answer.whyNot.empty()) {
    prompter_->ShowMessage(Utf8ToText("无法为该网址建立网站配置：" + answer.whyNot), {}, MessageIcon::Error);
  }
  // The start saved the site: the list follows, and a profile opened for
  // it becomes the chosen one.
  OnProfileOpened(answer.opened && !answer.directory.empty() ? answer.directory : profileDirectory_);
  // A cancelled check's failure is the user's doing, not news.
  if (cancelled && answer.refusal) {
    taskProgressLabel_->setText(QStringLiteral("已取消检查"));
    return;
  }
  // An empty message: a task runs already.
  if (answer.refusal && !answer.refusal->message.empty()) {
    AppendLog(*events_, clock_, answer.refusal->message);
    prompter_->ShowMessage(answer.refusal->message, {}, answer.refusal->icon);
  }
}

void MainWindow::RepushUrls(std::vector<Text> urls) {
  if (backgroundCallRunning_ || controller_->State() != TaskState::Idle) {
    prompter_->ShowMessage(Utf8ToText("任务进行中，请等任务结束后再推送"), {}, MessageIcon::Warning);
    return;
  }
  TaskSettings settings = SettingsFromControls();
  Text question = Utf8ToText("是否重新推送所选的" + std::to_string(urls.size()) + "个URL？");
  // The quota holds for a re-push too: the user learns it before the start.
  if (const double quota = settings.quota.value_or(-1); quota >= 0 && quota < static_cast<double>(urls.size())) {
    question += Utf8ToText("\r\n推送配额为【") + NumberToText(quota) +
                Utf8ToText("】，最多推送其中" + std::to_string(static_cast<long long>(std::ceil(quota))) +
                           "个（今日已推送的不再推送，也不占配额）");
  }
  // A task's start is never a careless Return's doing.
  if (!prompter_->AskYesNoDefaultNo(question)) return;
  // The URLs are the chosen site's, whatever the box holds now.
  if (const auto profile = siteList_->ProfileOf(profileDirectory_); profile && !profile->site.empty()) {
    settings.site = profile->site;
  }
  settings.urlsToPush = std::move(urls);
  if (auto* logPage = findChild<QWidget*>(QStringLiteral("logPage"))) tabs_->setCurrentWidget(logPage);
  StartInProfile(std::move(settings));
}

}  // namespace qc
