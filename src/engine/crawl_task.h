// The crawl-and-push task: started from a TaskSettings value, it runs on
// one worker thread of its own and reports through the TaskEvents sink.
// Starting and stopping run on the front end's threads; the quota test runs
// in the crawl itself, at each of its stop tests, against the quota the
// front end last set.
// The crawler lives here, beside the state it works on.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <variant>
#include <vector>

#include "app/ports.h"
#include "app/run_lock.h"
#include "app/task_settings.h"
#include "base/wake_event.h"
#include "engine/extras.h"
#include "engine/indexnow_phase.h"
#include "engine/push_ahead.h"
#include "engine/push_outcome.h"
#include "engine/push_phase.h"
#include "engine/site_crawler.h"
#include "engine/site_walk.h"
#include "engine/task_options.h"

namespace qc {

struct AppState;
struct PushResult;

// Why a start (or the quota request) did not go ahead: the message a front
// end shows (a message box, a terminal line, a scheduled run's log line).
struct Refusal {
  Text message;
  MessageIcon icon = MessageIcon::Error;
  // Another task holds the run directory: a front end may try again later.
  bool busy = false;
};

// The quota button's answer: the remaining quota the interface reported
// (empty without one), or why nothing was asked.
struct QuotaAnswer {
  std::optional<Refusal> refusal;
  Text remain;
};

class CrawlTask {
 public:
  CrawlTask(AppState& state, const Ports& ports, TaskOptions options = {});
  // Abandons a running task and waits for its thread.
  ~CrawlTask();
  CrawlTask(const CrawlTask&) = delete;
  CrawlTask& operator=(const CrawlTask&) = delete;

  SiteCrawler& crawler() { return crawler_; }

  // The task's state, from any thread; the front end also hears of each
  // change as an event.
  TaskState State() const { return taskState_.load(); }

  // Starts a task when idle: checks the site, token and quota, saves the
  // site and token, starts the worker. The reason when it did not start
  // (not idle: an empty message). The start check makes a request; a
  // window calls this off its own thread. The task holds the run
  // directory's lock from here to its end: `held` when the caller took it
  // already, else it is taken here (or waited for, as the settings say).
  std::optional<Refusal> Start(const TaskSettings& settings, RunLock held = {});
  // The question a front end asks before RequestStop while crawling.
  Text StopQuestion() const;
  // The fetch-quota button: pushes the site's own address and returns the
  // remaining quota the interface reported. Makes a request.
  QuotaAnswer FetchQuota(const Text& site, const Text& token);

  // Waits until the worker started by Start has ended.
  void Wait();
  // Waits until the task is idle, or until `deadline`; true when idle.
  bool WaitUntilIdle(std::chrono::steady_clock::time_point deadline);
  // The confirmed stop: the crawl ends now, a request in flight is given
  // up, and the push phase runs over what was gathered (a wait for a
  // retry ends). Only stores to lock-free atomics and writes to an
  // eventfd, so a signal handler may call it.
  void RequestStop() noexcept;
  // The confirmed stop of the push phase: no push after the one in hand,
  // whose reply is awaited and recorded; the URLs left are announced as
  // not sent, and no further target is started. For a task in the push
  // phase; a signal handler may call it, as RequestStop.
  void StopPushing() noexcept;
  // The crawl stops at its next test and the push phase after the URL in
  // hand, whose push is finished and recorded (the console's output is
  // gone, say).
  void EndAfterCurrentUrl() noexcept;
  // For closing the program: as EndAfterCurrentUrl, and every request in
  // flight, a push too, is given up at once.
  void Abandon();
  // Whether the last task pushed a URL successfully but could not record
  // it in a daily success log (its push phase then stopped).
  bool LostRecords() const { return pushPhase_.RecordFailed() || indexNowPhase_.RecordFailed(); }
  // Whether the last task could not write its sitemap.
  bool SitemapWriteFailed() const { return extras_.SitemapWriteFailed(); }
  const std::string& SitemapWriteFailure() const { return extras_.SitemapWriteFailure(); }

 private:
  void Log(std::string_view message, LogKind kind = LogKind::Info);
  void RunCrawlTask();
  void TakeChosenUrls();
  void SetState(TaskState state);
  // Requests in flight: the options' width (tests, benchmarks), else the
  // settings', else the saved one.
  int Width(int fromOptions, int fromSettings, int (*saved)(const AppState&)) const;
  // Why today's daily log (and IndexNow's, when `indexNow`) cannot be read,
  // as a start's refusal: a push would then repeat what today pushed.
  std::optional<Refusal> UnreadableDailyLog(bool indexNow);
  // The run directory's lock for a start, or why the start cannot have it.
  std::variant<RunLock, Refusal> LockRunDirectory(bool wait);

  AppState& state_;
  Ports ports_;
  TaskOptions options_;
  SiteCrawler crawler_;
  TaskExtras extras_;  // the [Extras] options, hooked in at a few points
  std::atomic<bool> abandoned_{false};   // closing: give up everything now
  std::atomic<bool> endPushes_{false};   // no push after the one in hand
  std::atomic<bool> stopNow_{false};     // the confirmed stop: crawl requests end now
  WakeEvent wake_;                       // woken when one of the three above is raised
  std::atomic<TaskState> taskState_{TaskState::Idle};
  // Rung at every change of taskState_, for WaitUntilIdle.
  std::mutex stateMutex_;
  std::condition_variable stateChanged_;
  // The running task's settings (worker only, once it started).
  TaskSettings settings_;
  // One record per URL of the running task, and the one accounting step
  // every outcome of it passes through (worker only).
  UrlRecords records_;
  TaskAccounts accounts_;
  SiteWalk walk_;
  PushPhase pushPhase_;
  IndexNowPhase indexNowPhase_;
  // The run directory's lock, held by the running task (worker only, once
  // it started).
  RunLock runLock_;
  std::thread worker_;
};

// The refusal of a start whose run directory another task holds; `holder`:
// "<pid> <start time>" as the lock file tells it.
Refusal BusyRunDirectoryRefusal(const std::string& holder);

}  // namespace qc
