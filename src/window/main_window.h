// The main window: its controls, its timers and its handlers over the
// MainController. Controls carry object names of their purpose
// ("siteEdit", "startButton", "clockTimer"...), which the tests use to
// find them.
//
// Threads: the window thread builds the task's settings from the controls
// and shows what the task reports (TaskEventSignals, queued to TaskView).
// It does not wait for the network: the start (its check makes a request),
// the fetch-quota button and the scheduled run go to one helper thread,
// and their answers come back to the window thread (RunOffThread). The
// settings the user changes are written by the SettingsSaver's worker,
// except the schedule's (three writes on a click, kept on this thread with
// the schedule's state). Closing waits for the helper and the saver.
#pragma once

#include <QIcon>
#include <QMainWindow>
#include <QThreadPool>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/main_controller.h"
#include "engine/task_summary.h"
#include "engine/scheduled_sites.h"
#include "window/startup_hooks.h"
#include "window/window_options.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLayout;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QSpinBox;
class QSystemTrayIcon;
class QTabWidget;
class QTextBrowser;
class QTimer;
class QTimeEdit;

namespace qc {

class IndexNowGroup;
class HistoryPage;
class MessageBoxPrompter;
class SiteList;
class SettingsSaver;
class TaskEventSignals;
class TaskView;

// How long closing waits for a running task to end before the process
// ends without it: the replies of the pushes in flight, then a moment for
// the rest, so that the window is gone within two seconds. Settings and the
// daily success log are written whole (temporary file, then rename), so
// nothing is left half-written.
inline constexpr std::chrono::milliseconds kCloseWaitLimit = std::chrono::milliseconds(300) + kClosingGrace;

// The program's icon: the project's SVG, carried in the program.
QIcon ProgramIcon();

class MainWindow final : public QMainWindow {
 public:
  MainWindow(std::string runDirectory, StartupHooks hooks, TaskOptions options = {});
  // Writes the changes still waiting, waits for the helper thread, then
  // ends the task.
  ~MainWindow() override;

  HistoryPage& historyPage() { return *historyPage_; }
  const std::string& profileDirectory() const { return profileDirectory_; }

  // The creation handler: settings file, start-up lines, settings into the
  // controls, caption, today's success log; then the timers start. False
  // when the program restarted instead (a first start) or the settings
  // file cannot be used, and the program is to end.
  bool Create();

  MainController& controller() { return *controller_; }
  // The sink the core reports to.
  TaskEvents& events();
  // True from a hand-off to the helper thread (start, quota request,
  // scheduled run) until its answer has been handled on the window thread.
  bool BackgroundCallRunning() const { return backgroundCallRunning_; }
  // True when every change the user made is in the settings file.
  bool SettingsSaved() const;
  // The clock timer's tick: the status-bar clock.
  void ShowClock();

  // Ends the process when closing cannot wait for the task any longer.
  // Tests replace it.
  void SetEndProcess(std::function<void()> endProcess) { endProcess_ = std::move(endProcess); }
  // Shows a desktop notification (title, text): a task's summary when the
  // window is minimised or a scheduled run ends. Tests replace it.
  void SetNotifier(std::function<void(const QString&, const QString&)> notify) { notify_ = std::move(notify); }
  // The summary of the last task that ended (all zero before one).
  const TaskSummary& LastSummary() const { return lastSummary_; }
  // Whether the desktop has a system tray (closing to it is offered only
  // then); asked of the desktop at start. Tests set it before Create.
  void SetTrayAvailable(bool available) { trayAvailable_ = available; }
  // The tray icon, once closing to the tray or a notice has needed it.
  QSystemTrayIcon* tray() const { return tray_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  // Fits the window to the screen again once its frame is known.
  void showEvent(QShowEvent* event) override;

 private:
  // The regions of the window, top to bottom.
  void BuildControls();
  QGroupBox* BuildPushApiGroup(QWidget* parent);
  QTabWidget* BuildTabs(QWidget* parent);
  QWidget* BuildTaskColumn(QWidget* parent);
  QLayout* BuildLinksRow(QWidget* parent);
  void BuildStatusBar();
  void BuildTimers();
  void BuildShortcuts();
  // Tab order in reading order: top to bottom, left to right, the depth
  // before the start button.
  void SetTabOrder();
  // The size and place the window had when it last closed, where they fit
  // the screen now (its frame counted); else the default size: what the
  // contents ask for, within the screen.
  void FitToScreen();
  // The options of the window itself: the skin, closing to the tray.
  QLayout* BuildWindowOptionsRow(QWidget* parent);
  void ConnectWindowOptions();
  void SaveWindowOptionNow(const char* key, const std::string& value);
  void SaveWindowGeometry();
  QSystemTrayIcon* Tray();
  void ShowFromTray();
  void ShowChosenPage();
  // The tab pages and the settings page's groups.
  QWidget* BuildSettingsPage();
  QGroupBox* BuildQuotaGroup(QWidget* parent);
  QGroupBox* BuildFilterGroup(QWidget* parent);
  QGroupBox* BuildContentTypeGroup(QWidget* parent);
  QGroupBox* BuildUrlPatternGroup(QWidget* parent);
  QGroupBox* BuildScheduleGroup(QWidget* parent);
  QGroupBox* BuildExtrasGroup(QWidget* parent);
  QWidget* BuildPushTargetsPage();
  QWidget* BuildLogPage();
  QWidget* BuildAboutPage();

  void ConnectSettingsHandlers();
  void ConnectTaskHandlers();
  void OnStartClicked();
  // "停止推送": asks, then stops the push phase after the push in hand.
  void AskToStopPushing();
  void OnFetchQuotaClicked();
  void OnClearLogClicked();
  void OnScheduleTimer();
  void SaveSchedule();
  void SaveExtras(bool typed);
  void SaveIndexNow(bool typed);
  // `save` of the settings named `key`: when typing pauses, or at once.
  void SaveTypedOrNow(const char* key, bool typed, std::function<void()> save);
  // A check on the helper thread that the user may cancel: `button` turns
  // into its cancel button, the other one waits, the status bar says what
  // is checked. The cancel ends the check's requests at once.
  void BeginCancellableCheck(QPushButton* button, const QString& status);
  void EndCancellableCheck();
  void CancelCheck();
  void OnTaskStateChanged(TaskState state);
  void ShowTaskProgress();
  void ShowCrawlCount();
  void ShowTaskSummary();

  // Several sites (main_window_sites.cpp): the site box's profiles, the
  // history page, the re-push.
  QWidget* BuildSiteBox(QWidget* parent);
  void ConnectSiteHandlers();
  void OnSiteChosen(int index);
  void OnDeleteSiteClicked();
  // Starts a task from `settings` in the profile the typed address
  // belongs to (made when new), off the window thread.
  void StartInProfile(TaskSettings settings);
  // A start's answer: whether the profile of another site was opened (and
  // which), why it could not be made, the start checks' refusal.
  struct StartAnswer {
    bool opened = true;
    std::string directory;
    std::string whyNot;
    std::optional<Refusal> refusal;
  };
  void OnStartAnswered(const StartAnswer& answer, bool cancelled);
  void FollowTypedSite();
  // Makes the profile at `directory` the chosen one, off the window thread.
  void SwitchProfile(const std::string& directory);
  void OnProfileOpened(const std::string& directory);
  void RepushUrls(std::vector<Text> urls);
  void LoadHistory();

  // The task's settings as the controls hold them now.
  TaskSettings SettingsFromControls() const;
  ExtrasValues ExtrasFromControls() const;
  void ShowSettings(const Startup& startup);
  // `work` on the helper thread, then `done` with its result on the window
  // thread. One call at a time (BackgroundCallRunning).
  template <typename Work, typename Done>
  void RunOffWindowThread(Work work, Done done);
  void WaitForWorkers();

  std::string runDirectory_;
  StartupHooks hooks_;
  std::function<void()> endProcess_;
  std::function<void(const QString&, const QString&)> notify_;

  // Controls, owned by the window.
  QComboBox* siteBox_ = nullptr;
  QLineEdit* siteEdit_ = nullptr;  // the site box's line
  QLineEdit* tokenEdit_ = nullptr;
  QLineEdit* depthEdit_ = nullptr;
  QLineEdit* quotaEdit_ = nullptr;
  QLineEdit* urlPatternEdit_ = nullptr;
  QLineEdit* contentTypesEdit_ = nullptr;
  QCheckBox* filterIndexedCheck_ = nullptr;
  QCheckBox* batchPushCheck_ = nullptr;
  QCheckBox* scheduleCheck_ = nullptr;
  QTimeEdit* scheduleTimeEdit_ = nullptr;
  QSpinBox* skipDaysSpin_ = nullptr;
  QCheckBox* useSitemapCheck_ = nullptr;
  QCheckBox* robotsRulesCheck_ = nullptr;
  IndexNowGroup* indexNowGroup_ = nullptr;
  QPushButton* startButton_ = nullptr;
  QPushButton* clearLogButton_ = nullptr;
  QPushButton* fetchQuotaButton_ = nullptr;
  QLabel* apiAddressLabel_ = nullptr;
  QLabel* crawlCountLabel_ = nullptr;
  QLabel* progressLabel_ = nullptr;
  QLabel* successCountLabel_ = nullptr;
  QLabel* submittedCountLabel_ = nullptr;
  QLabel* remainLabel_ = nullptr;
  QLabel* statusMessageLabel_ = nullptr;
  QLabel* statusClockLabel_ = nullptr;
  QLabel* taskProgressLabel_ = nullptr;
  QLabel* taskSummaryLabel_ = nullptr;
  QScrollArea* contentScroll_ = nullptr;
  QPlainTextEdit* logView_ = nullptr;
  QTabWidget* tabs_ = nullptr;
  QTextBrowser* aboutBrowser_ = nullptr;
  QTimer* clockTimer_ = nullptr;
  QTimer* scheduleTimer_ = nullptr;
  QTimer* progressTimer_ = nullptr;
  QTimer* frameWatch_ = nullptr;
  QCheckBox* closeToTrayCheck_ = nullptr;
  QComboBox* skinBox_ = nullptr;
  QSystemTrayIcon* tray_ = nullptr;
  TaskView* view_ = nullptr;
  HistoryPage* historyPage_ = nullptr;
  std::unique_ptr<SiteList> siteList_;
  // The chosen profile's run directory (the window thread's copy).
  std::string profileDirectory_;

  bool backgroundCallRunning_ = false;
  // The check the user may cancel: its button and caption, and the flag
  // its requests read on the helper thread.
  QPushButton* checkButton_ = nullptr;
  QString checkButtonCaption_;
  std::shared_ptr<std::atomic<bool>> checkCancelled_;
  // What the task reports, kept for the status bar and the summary.
  TaskState shownState_ = TaskState::Idle;
  bool pushStopAsked_ = false;  // the running task's push phase was asked to stop
  CrawlProgress crawlProgress_;
  PushCounters pushCounters_;
  TaskSummary lastSummary_;
  bool scheduledRun_ = false;
  bool shownOnce_ = false;
  WindowOptions windowOptions_;
  bool trayAvailable_ = false;
  // The tray's "退出": closing ends the program instead of hiding it.
  bool quitting_ = false;
  QSize fittedFrame_;
  // The schedule's state is the window thread's, and the scheduled run on
  // the helper thread settles it: a change made meanwhile waits for it.
  bool scheduleSaveDeferred_ = false;

  // Declared in the order they are needed: the controller (and with it
  // the task's worker) goes before the ports it reports to, and the saver
  // and the helper thread, which call the controller, go before it.
  std::unique_ptr<TaskEventSignals> events_;
  std::unique_ptr<MessageBoxPrompter> prompter_;
  SystemClock clock_;
  std::unique_ptr<MainController> controller_;
  // The daily runs of every profile, the shown one's through controller_.
  std::unique_ptr<ScheduledSites> scheduledSites_;
  std::unique_ptr<SettingsSaver> saver_;
  QThreadPool helper_;
  // Closing's wait for the task, bounded on the window thread; gone first,
  // after the work it runs has ended.
  QThreadPool closer_;
};

}  // namespace qc
