// The main window: its controls, its two timers and its handlers, each
// handler one call of the MainController. Controls carry object names of
// their purpose ("siteEdit", "startButton", "quotaTimer"...), which the
// tests use to find them.
//
// The window thread never waits for the network: the start handler (which
// checks the site with a request) and the fetch-quota button run on a
// short-lived helper thread while the window keeps serving events; their
// message boxes come back to the window thread.
#pragma once

#include <QMainWindow>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/main_controller.h"
#include "window/startup_hooks.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTextBrowser;
class QTimer;
class QTimeEdit;

namespace qc {

class MessageBoxPrompter;
class WidgetWindowPort;

// How long closing waits for a running task to end before the process
// ends without it. Settings and the daily success log are written whole
// (temporary file, then rename), so nothing is left half-written.
inline constexpr std::chrono::milliseconds kCloseWaitLimit{800};

class MainWindow final : public QMainWindow {
 public:
  MainWindow(std::string runDirectory, StartupHooks hooks, TaskOptions options = {});
  ~MainWindow() override;

  // The creation handler: settings file, start-up lines, settings into the
  // controls, caption, today's success log; then the timers start. False
  // when the program restarted instead (a first start) and is to end.
  bool Create();

  MainController& controller() { return *controller_; }
  WidgetWindowPort& port() { return *port_; }
  // True while the start check or the quota request runs off the window
  // thread.
  bool BackgroundCallRunning() const { return background_.joinable(); }

  // Ends the process when closing cannot wait for the task any longer.
  // Tests replace it.
  void SetEndProcess(std::function<void()> endProcess) { endProcess_ = std::move(endProcess); }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  enum class Handler { Quota, FilterIndexed, UrlPattern, ContentTypes, BatchPush, Schedule, Extras };

  void BuildControls();
  QWidget* BuildSettingsPage();
  QWidget* BuildLogPage();
  QWidget* BuildAboutPage();
  // The [Extras] options: push history, sitemaps, robots rules.
  QWidget* BuildExtrasGroup(QWidget* parent);
  void ShowExtras();
  void ConnectHandlers();
  void OnUserEdit(QLineEdit* edit, Control control, bool hasHandler, Handler handler);
  void RunHandler(Handler handler);
  void RunOffWindowThread(std::function<void()> call);
  void FinishBackgroundCall();
  void OnQuotaTimer();
  void OnScheduleTimer();
  void ShowPushAndSchedule();

  std::string runDirectory_;
  StartupHooks hooks_;
  std::function<void()> endProcess_;

  // Controls, owned by the window.
  QLineEdit* siteEdit_ = nullptr;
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
  QPushButton* startButton_ = nullptr;
  QPushButton* clearLogButton_ = nullptr;
  QPushButton* fetchQuotaButton_ = nullptr;
  QLabel* apiAddressLabel_ = nullptr;
  QPlainTextEdit* logView_ = nullptr;
  QTabWidget* tabs_ = nullptr;
  QTextBrowser* aboutBrowser_ = nullptr;
  QTimer* clockTimer_ = nullptr;
  QTimer* quotaTimer_ = nullptr;
  QTimer* scheduleTimer_ = nullptr;

  // Change handlers of user edits made while a background call runs wait
  // for it: both write the settings file.
  std::vector<Handler> deferred_;
  std::thread background_;

  // Declared last: the controller (and with it the task's worker) goes
  // before the ports it writes to.
  std::unique_ptr<WidgetWindowPort> port_;
  std::unique_ptr<MessageBoxPrompter> prompter_;
  SystemClock clock_;
  std::unique_ptr<MainController> controller_;
};

}  // namespace qc
