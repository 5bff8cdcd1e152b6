// The one object a front end connects to: it owns the program state and the
// crawl-and-push task, and offers one method per user event and timer. The
// window and the console front end hold no logic of the task; they turn
// their events into these calls.
//
// Threads: every On… method runs on the front end's own (window) thread.
// The task's worker reaches the front end only through the ports.
#pragma once

#include <functional>

#include "app/app_state.h"
#include "app/ports.h"
#include "engine/crawl_task.h"

namespace qc {

// Periods of the two timers a front end runs.
inline constexpr int kClockTimerPeriodMs = 1000;  // crawl-count label and the status-bar clock
inline constexpr int kQuotaTimerPeriodMs = 500;   // the quota test
inline constexpr int kScheduleTimerPeriodMs = 20000;  // is the daily run due?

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

  // The main window exists: the settings file (written with the default
  // content when missing; `afterDefaultWritten` then runs, where the window
  // restarts the program), the start-up log lines, the settings into the
  // controls, the caption, today's success log.
  // False when the settings file is there but cannot be used: the reason
  // was shown in a message box, nothing was loaded, and the front end
  // should end rather than run with settings nobody chose.
  bool OnWindowCreated(const std::function<void()>& afterDefaultWritten = {});

  // The start button: starts a task when idle, asks whether to stop while
  // crawling, does nothing while pushing.
  void OnStartClicked();
  // The fetch-quota button: asks the push interface for the remaining quota
  // and puts it into the quota box (which saves it).
  void OnFetchQuotaClicked();
  // The clear-log button: empties the log box after a Yes.
  void OnClearLogClicked();
  // The quota timer: stops the crawl once the quota is reached.
  void OnQuotaTimer();
  // The clock timer: the crawl-count label and the status-bar clock.
  void OnClockTimer();

  // The schedule timer: when the daily run is due and no task runs, starts
  // one through the start handler, its messages logged (nobody may be there
  // to answer). True when it ran the start handler.
  bool OnScheduleTimer();

  // Settings changed by the user; each saves its key.
  void OnQuotaChanged();
  void OnFilterIndexedClicked();
  void OnUrlPatternChanged();
  void OnContentTypesChanged();
  void OnBatchPushChanged(bool batch);
  void OnScheduleChanged(bool enabled, int minuteOfDay);
  // [Speed] ParallelRequests and ParallelPushes, for the tasks that read
  // them (TaskOptions).
  void SaveParallelRequests(int count);
  void SaveParallelPushes(int count);

  // The program is closing: the crawl and the push phase end, requests in
  // flight (a push too) are given up at once, and the worker is waited
  // for; returns within about a second even while a server stalls.
  void OnClosing();
  // Waits until the task started by OnStartClicked has ended.
  void WaitForTask();

  // The confirmed stop without the question (the console's first Ctrl-C):
  // the crawl ends now, a request in flight is given up, the push phase
  // follows. Only stores to lock-free atomics: safe in a signal handler.
  void RequestStop() noexcept { task_.RequestStop(); }
  // Ends the task after the URL in hand is pushed and recorded (the
  // console's output is gone). Safe in a signal handler.
  void EndAfterCurrentUrl() noexcept { task_.EndAfterCurrentUrl(); }
  // Whether the last task could not record a successful push (the daily
  // success log could not be written); its push phase stopped there.
  bool LastTaskLostRecords() const { return task_.LostRecords(); }
  // What became of each URL of the last task's push phase (after it ended).
  const std::vector<PushOutcome>& LastTaskOutcomes() const { return task_.LastOutcomes(); }

  // The [Extras] options changed on the settings page: saved, and taken by
  // the next task.
  void OnExtrasChanged(const ExtrasValues& values);
  // Each task writes its accepted URLs as a sitemap at `path` (empty:
  // none); whether the last task could not.
  void SetSitemapOutput(std::string path) { task_.SetSitemapOutput(std::move(path)); }
  bool LastTaskSitemapFailed() const { return task_.SitemapWriteFailed(); }

 private:
  AppState state_;
  Ports ports_;
  CrawlTask task_;
};

}  // namespace qc
