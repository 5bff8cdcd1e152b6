// The one object a front end connects to: it owns the program state and the
// crawl-and-push task. A front end hands it settings (a TaskSettings value to
// start a task, single values to save as the user changes them) and hears
// of the task through its TaskEvents sink; it holds no logic of the task.
//
// Threads: the front end calls from its own thread, except Start,
// FetchQuota and RunScheduled, which make a request (a window calls them on
// a helper thread, one at a time), and the Save… calls, which write the
// settings file (any thread; writes are serialised). The task's worker
// reaches the front end only through the events.
#pragma once

#include <chrono>

#include <functional>
#include <optional>

#include "app/app_state.h"
#include "app/ports.h"
#include "app/task_settings.h"
#include "engine/crawl_task.h"
#include "engine/token_hiding_events.h"

namespace qc {

// Periods of the timers a front end runs.
inline constexpr int kClockTimerPeriodMs = 1000;  // the status-bar clock
inline constexpr int kScheduleTimerPeriodMs = 20000;  // is the daily run due?

// How long closing waits for the replies of the pushes in flight.
inline constexpr std::chrono::milliseconds kClosingGrace{1000};

class MainController {
 public:
  // `runDirectory` holds Bd_Config.ini and the daily success logs.
  MainController(std::string runDirectory, const Ports& ports, TaskOptions options = {});
  // Stops a running task and waits for its worker.
  ~MainController();
  MainController(const MainController&) = delete;
  MainController& operator=(const MainController&) = delete;

  AppState& state() { return state_; }
  const Ports& ports() const { return ports_; }

  // The front end exists: the settings file (written with the default
  // content when missing; `afterDefaultWritten` then runs, where the window
  // restarts the program), the start-up log lines, today's success log; the
  // caption and the saved settings to show. Nothing when the settings file
  // is there but cannot be used: the reason was shown in a message box,
  // nothing was loaded, and the front end should end rather than run with
  // settings nobody chose.
  std::optional<Startup> OnWindowCreated(const std::function<void()>& afterDefaultWritten = {});

  // Another site profile becomes the chosen one, when no task runs: its
  // settings to show (the caption kept), or nothing (a task runs, or its
  // settings file cannot be used: said in a message box).
  std::optional<Startup> OpenProfile(std::string runDirectory, const Text& caption);

  TaskState State() const { return task_.State(); }
  // Starts a task from `settings` when idle, after the start checks (the
  // site is checked with a request); the reason when it did not start.
  // The reason names another task that holds the run directory (`busy`).
  std::optional<Refusal> Start(const TaskSettings& settings) {
    hidingEvents_.SetToken(settings.token);
    return task_.Start(settings);
  }
  // The question to ask before a stop while crawling ("是否停止采集…").
  Text StopQuestion() const { return task_.StopQuestion(); }
  // The confirmed stop: the crawl ends now, a request in flight is given
  // up, the push phase follows. Only stores to lock-free atomics: safe in a
  // signal handler.
  void RequestStop() noexcept { task_.RequestStop(); }
  // The confirmed stop of the push phase: no push after the one in hand,
  // which is recorded; the URLs left count as not sent. Safe in a signal
  // handler.
  void StopPushing() noexcept { task_.StopPushing(); }
  // Ends the task after the URL in hand is pushed and recorded (the
  // console's output is gone). Safe in a signal handler.
  void EndAfterCurrentUrl() noexcept { task_.EndAfterCurrentUrl(); }
  // The fetch-quota button: asks the push interface for the remaining
  // quota, which becomes the quota (saved); returns it.
  QuotaAnswer FetchQuota(const Text& site, const Text& token) {
    hidingEvents_.SetToken(token);
    return task_.FetchQuota(site, token);
  }

  // The schedule: whether the daily run is due now and no task runs.
  bool ScheduleDue() const;
  // The daily run, when due and idle: settled first (a failing check is
  // logged once, not at every tick), then started from `settings`, the
  // start checks' messages logged. True when it tried to start. While
  // another process's task holds the run directory it stays due (said once
  // in the log) and is tried again at the next call.
  bool RunScheduled(const TaskSettings& settings);

  // Settings changed by the user, each saved to its key. The quota and the
  // indexed check also reach a running task.
  void SetQuota(const Text& quota);  // live only: the quota test's limit
  void SaveQuota(const Text& quota);
  void SetFilterIndexed(bool checked);  // live, and saved
  void SaveUrlPattern(const Text& pattern);
  void SaveContentTypes(const Text& text);
  void SaveBatchPush(bool batch);
  void SaveSchedule(bool enabled, int minuteOfDay);
  void SaveExtras(const ExtrasValues& values);
  // The [IndexNow] keys that differ from the file's.
  void SaveIndexNow(const IndexNowValues& values);
  // [Speed] ParallelRequests and ParallelPushes, for the tasks that read
  // them (TaskSettings with 0).
  void SaveParallelRequests(int count);
  void SaveParallelPushes(int count);

  // Closing: nothing new is crawled or pushed, the pushes in flight get up
  // to kClosingGrace for their replies (an accepted push is recorded in
  // today's success log: the interface has counted it against the quota),
  // then what is left is given up. Returns once the task has ended: within
  // kClosingGrace and about a second more, even while a server stalls.
  void OnClosing();
  // Waits until the task started by Start has ended.
  void WaitForTask() { task_.Wait(); }

  // Whether the last task could not record a successful push (the daily
  // success log could not be written); its push phase stopped there.
  bool LastTaskLostRecords() const { return task_.LostRecords(); }
  // Whether the last task could not write its sitemap.
  bool LastTaskSitemapFailed() const { return task_.SitemapWriteFailed(); }
  // Why (the system's words); empty when it was written or not asked for.
  const std::string& LastTaskSitemapFailure() const { return task_.SitemapWriteFailure(); }

 private:
  AppState state_;
  // Between the task and the front end's events: the token stays out of them.
  TokenHidingEvents hidingEvents_;
  Ports ports_;
  CrawlTask task_;
  bool scheduleWaitLogged_ = false;  // the daily run waits for another task (RunScheduled's thread)
};

}  // namespace qc
