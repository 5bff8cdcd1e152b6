// The crawl-and-push task: started from a TaskSettings value, it runs on
// one worker thread of its own and reports through the TaskEvents sink.
// Starting, stopping and the quota test run on the front end's threads.
// The crawler lives here, beside the state it works on.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include "app/ports.h"
#include "app/task_settings.h"
#include "engine/extras.h"
#include "engine/push_ahead.h"
#include "engine/push_outcome.h"
#include "engine/site_crawler.h"

namespace qc {

struct AppState;
struct PushResult;

struct TaskOptions {
  // Time-out of every crawl request, all four phases (empty: the request's
  // defaults), and of every push in seconds (0: 15 s).
  std::optional<int> requestTimeoutMs;
  int pushTimeoutSeconds = 0;
  // The longest one crawl request (a page, a URL check) may take in all,
  // in milliseconds; 0: the request object's default (30 s). Pushes keep
  // their own deadline.
  int crawlDeadlineMs = 0;
  // Requests to the site, and pushes, kept in flight (their results are
  // applied in list order all the same); 1: one at a time; 0: the [Speed]
  // settings ParallelRequests and ParallelPushes, read at every start.
  int parallelRequests = 1;
  int parallelPushes = 1;
  // URLs per request in batch mode (the interface takes at most 2,000).
  std::size_t batchLimit = 2000;
};

// Why a start (or the quota request) did not go ahead: the message a front
// end shows (a message box, a terminal line, a scheduled run's log line).
struct Refusal {
  Text message;
  MessageIcon icon = MessageIcon::Error;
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
  // window calls this off its own thread.
  std::optional<Refusal> Start(const TaskSettings& settings);
  // The question a front end asks before RequestStop while crawling.
  Text StopQuestion() const;
  // The quota timer: the quota test.
  void OnQuotaTick();
  // The fetch-quota button: pushes the site's own address and returns the
  // remaining quota the interface reported. Makes a request.
  QuotaAnswer FetchQuota(const Text& site, const Text& token);

  // Waits until the worker started by Start has ended.
  void Wait();
  // The confirmed stop: the crawl ends now, a request in flight is given
  // up, and the push phase runs over what was gathered. Only stores to
  // lock-free atomics, so a signal handler may call it.
  void RequestStop() noexcept;
  // The crawl stops at its next test and the push phase after the URL in
  // hand, whose push is finished and recorded (the console's output is
  // gone, say).
  void EndAfterCurrentUrl() noexcept;
  // For closing the program: as EndAfterCurrentUrl, and every request in
  // flight, a push too, is given up at once.
  void Abandon();
  // Whether the last task pushed a URL successfully but could not record
  // it in the daily success log (its push phase then stopped).
  bool LostRecords() const { return recordFailed_.load(); }
  // Whether the last task could not write its sitemap.
  bool SitemapWriteFailed() const { return extras_.SitemapWriteFailed(); }

 private:
  static constexpr int kDeepestLevel = 5;

  // What the walk knows of one page of the site during a task.
  struct WalkPage {
    int met = 0;     // the shallowest level it was met at (1: a link of the home page)
    int walked = 0;  // the level its links were collected at; 0: not yet
    // The pages of the site among its links, kept so that walking it again
    // from a shallower level needs no second fetch.
    TextArray pages;
  };

  void Log(std::string_view message);
  void RunCrawlTask();
  void SetState(TaskState state);
  double Depth() const { return depth_; }
  void CrawlLevel(int level, TextArray* lists);
  void VisitPage(const Text& page, int level, TextArray& found);
  void Meet(const Text& url, int level);
  void WalkShallower();
  // The push phase, `parallel` pushes in flight at most.
  void PushPhase(int parallel);
  // The push phase in batches (batch_push.cpp).
  void PushInBatches(const std::function<PushResult(std::string_view urls)>& send, const Text& token);
  // The lines, counters, success log entry and outcome of one URL; false
  // when a success could not be recorded (the phase then stops).
  // `recorded`: a success is in the daily log already.
  bool AccountPush(const Text& url, const UrlVerdict& verdict, bool recorded = false);
  // Entry i's success (`url`) and the successes of the next entries sent
  // ahead (their replies awaited), in one append and one sync of the daily
  // log; the later ones go to `recordedEarly` for their turn. False when nothing was recorded (a
  // lone success, or a failed write: AccountPush then records or reports).
  // `sendAheadFrom(past)` sends the pushes after the group before the sync.
  bool RecordWithRepliesInHand(PushAhead& ahead, std::size_t i, const Text& url,
                               std::map<std::size_t, UrlVerdict>& recordedEarly,
                               const std::function<void(std::size_t)>& sendAheadFrom);
  // The accepted pushes among those sent ahead but never applied.
  void RecordUnappliedPushes(std::vector<PushAhead::Unapplied> replies);
  void ShowCounters(const Text& remain);
  // The push of `urls` as the task sends it.
  PushAhead::Send PushOf(std::string_view urls) const;

  AppState& state_;
  Ports ports_;
  TaskOptions options_;
  SiteCrawler crawler_;
  TaskExtras extras_;  // the [Extras] options, hooked in at a few points
  std::atomic<bool> abandoned_{false};   // closing: give up everything now
  std::atomic<bool> endPushes_{false};   // no push after the one in hand
  std::atomic<bool> stopNow_{false};     // the confirmed stop: crawl requests end now
  std::atomic<bool> recordFailed_{false};
  std::atomic<TaskState> taskState_{TaskState::Idle};
  std::thread worker_;
  // The running task's settings (worker only, once it started), with the
  // site trimmed, and its depth as a number.
  TaskSettings settings_;
  double depth_ = 0;
  Text pushSite_;  // the push's site parameter
  Text lastRemain_;
  bool remainInArrivalOrder_ = false;  // pushes of the phase go out several at a time
  // The walk of the running task (worker only).
  std::unordered_map<Text, WalkPage> walk_;
  std::vector<Text> metAt_[kDeepestLevel + 1];  // [1..5]: pages in the order first met at that level
};

}  // namespace qc
