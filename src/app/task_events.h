// What a task tells its front end: one typed sink of events. The engine
// never touches a control; the window turns these events into queued
// signals and widget texts, the console prints them, tests record them.
//
// Threads: events come from the thread that caused them: the task's worker
// while a task runs, the front end's own thread for the start-up lines and
// the settings' write failures, the quota button's helper. An
// implementation takes each call whole and keeps the order of the calls
// made by one thread.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/text.h"

namespace qc {

// The task's state; the start button's caption is derived from it.
enum class TaskState {
  Idle,      // "开始"
  Crawling,  // "停止采集开始推送": a click asks whether to stop and push
  Pushing,   // "停止推送": a click asks, then stops after the push in hand
};

// What an entry of the activity log tells, set where the entry is made:
// the window colours its lines by it, never by their words.
enum class LogKind {
  Info,     // what the task is doing
  Success,  // a push or submission that was taken
  Skipped,  // a URL left out on purpose: pushed today, indexed, refused by robots.txt
  Warning,  // something went wrong that the task works around
  Failure,  // a push that failed, its reason, a file that could not be written
};

// One entry of the activity log: when it was made (an OLE date, local
// time), its message (GBK) and its kind.
struct LogEntry {
  double time = 0;
  Text message;
  LogKind kind = LogKind::Info;
};

// The push phase's counters, as the labels on the right show them.
struct PushCounters {
  std::size_t submitted = 0;  // pushes accounted for so far ("推送条数")
  std::size_t succeeded = 0;  // confirmed ("推送成功条数")
  std::size_t listed = 0;     // URLs of the phase ("提交URL进度：submitted/listed")
  Text remain;                // the quota left, as the interface last said
};

// Where the crawl is: the level it gathers, the entries of the current
// list checked so far, and the URLs accepted for the push.
struct CrawlProgress {
  int level = 0;              // of the pages gathered; 1: the home page's links (and the sitemaps')
  std::size_t checked = 0;    // entries of the list filtered so far
  std::size_t listSize = 0;   // entries of the list being filtered
  std::size_t accepted = 0;   // URLs gathered for the push phase
};

struct PushOutcome;

// The name of Baidu's push interface among the push targets, as
// outcomes and the report name it ("IndexNow" is the other).
inline constexpr std::string_view kPushApiTarget = "Baidu";

// What became of one URL at a push target beside Baidu's interface
// (IndexNow): accepted, failed with its reason, or accepted earlier today
// and not sent again.
enum class TargetState { Accepted, Failed, AlreadySubmitted };
struct TargetOutcome {
  Text target;  // "IndexNow"
  Text url;
  TargetState state = TargetState::Failed;
  Text reason;  // of a failure
};

class TaskEvents {
 public:
  virtual ~TaskEvents() = default;
  virtual void OnLog(const LogEntry& entry) = 0;
  virtual void OnStateChanged(TaskState state) = 0;
  // After every URL of the push phase, once its outcome is known.
  virtual void OnCounters(const PushCounters& counters) = 0;
  // What became of one URL of the push phase, in list order.
  virtual void OnOutcome(const PushOutcome& outcome) = 0;
  // After every entry the crawl's filter checked.
  virtual void OnProgress(const CrawlProgress& progress) { static_cast<void>(progress); }
  // The indexed check switched itself off for the rest of the run (the
  // search engine showed its security check); the settings keep it on.
  virtual void OnFilterIndexedOff() {}
  // After Baidu's push phase, what became of each URL at a further target,
  // request by request.
  virtual void OnTargetOutcome(const TargetOutcome& outcome) { static_cast<void>(outcome); }
};

}  // namespace qc
