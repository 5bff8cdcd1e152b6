// The push phase of a task: every URL of pushList pushed in order (a few
// in flight at a time, their replies applied in list order) or in
// batches; each URL's lines, counters, outcome event and daily success log
// entry. Worker thread only, except RecordFailed.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/ports.h"
#include "engine/batch_push.h"
#include "engine/push_ahead.h"
#include "engine/push_early.h"
#include "engine/push_outcome.h"
#include "engine/task_options.h"
#include "engine/url_decision.h"

namespace qc {

struct AppState;
class SiteWalk;

class PushPhase {
 public:
  // `endPushes`: no push after the one in hand; `abandoned`: closing, a
  // push in flight is given up too.
  PushPhase(AppState& state, const Ports& ports, const TaskOptions& options, const std::atomic<bool>& endPushes,
            const std::atomic<bool>& abandoned);

  // From here to EndOfCrawl, each URL that joins pushList (OnGathered) is
  // pushed at once (one per request, `parallel` in flight at most; none
  // below 2), to be shown and counted at its turn in Run. `site` gives the
  // push's site parameter, asked once the first URL has joined (the crawl
  // may have moved to the home page's own address by then).
  void BeginDuringCrawl(const Text& token, std::function<Text()> site, int parallel);
  // A URL joined pushList during the crawl.
  void OnGathered();
  void EndOfCrawl();
  // Pushes pushList with `token` for `site` (the push's site parameter),
  // `parallel` pushes in flight at most, or in batches; `walk` tells each
  // outcome's crawl level.
  void Run(const Text& token, const Text& site, int parallel, bool batch, const SiteWalk& walk);
  // A preview of Run: each URL of pushList in order, as Run would take it
  // (those in today's success log already pushed, the others would be
  // pushed), with its outcome and counters; no request, no daily log entry.
  void Preview(const SiteWalk& walk);
  // Whether a successful push could not be recorded in the daily success
  // log (the phase then stopped). Any thread.
  bool RecordFailed() const { return recordFailed_.load(); }
  void ResetRecordFailed() {
    recordFailed_.store(false);
    recordFailure_.clear();
    namedUnrecorded_ = false;
  }
  // The user's stop of the pushes (the caller raises `endPushes` after
  // it): the URLs left are announced as not sent. Only a store to a
  // lock-free atomic: a signal handler may call it. Cleared by a task's start.
  void AskStop() noexcept { stopAsked_.store(true); }
  void ClearStop() { stopAsked_.store(false); }

 private:
  void Log(std::string_view message, LogKind kind = LogKind::Info);
  void RunOneByOne(int parallel, const std::function<bool()>& pushesAbandoned);
  // Whether `url` goes to the interface now, as the run stands.
  UrlDecision Decide(std::string_view url, bool dryRun = false) const;
  // Entry i at its turn, one by one: its verdict, settled before its turn
  // or taken now; `recorded`: a success is on disk already; `replied`: a
  // push of it was answered.
  struct Turn {
    UrlVerdict verdict;
    bool recorded = false;
    bool replied = false;
  };
  Turn TakeTurn(std::size_t i, const Text& url, EarlyPushes& early,
                const std::function<void(std::size_t)>& sendAheadFrom);
  void RunInBatches(const PushSender& send);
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
                               SettledPushes& recordedEarly,
                               const std::function<void(std::size_t)>& sendAheadFrom);
  // The accepted pushes among those sent ahead but never applied: recorded,
  // or named as unrecorded after a failed write.
  void RecordUnappliedPushes(std::vector<PushAhead::Unapplied> replies);
  // The first failed write of the daily log: the phase ends.
  void NoteRecordFailure(const std::string& whyNot);
  // A confirmed push the daily log did not keep: its line and outcome.
  void NameUnrecorded(const Text& url);
  // The outcome event of `url`.
  void Announce(const Text& url, const UrlVerdict& verdict);
  // The URLs from entry `from` on, not sent because the phase ended early.
  void AnnounceUnsent(std::size_t from);
  void ShowCounters(const Text& remain);
  // The push of `urls` as the phase sends it.
  PushAhead::Send PushOf(std::string_view urls) const;

  AppState& state_;
  Ports ports_;
  const TaskOptions& options_;
  const std::atomic<bool>& endPushes_;
  const std::atomic<bool>& abandoned_;
  std::atomic<bool> recordFailed_{false};
  std::string recordFailure_;     // the system's reason for the failed write (worker)
  bool namedUnrecorded_ = false;  // a push was named as unrecorded (worker)
  // The running phase's parameters and the quota left as last heard.
  Text token_;
  Text site_;
  const SiteWalk* walk_ = nullptr;
  Text lastRemain_;
  bool remainInArrivalOrder_ = false;  // pushes of the phase go out several at a time
  // The interface said "over quota": nothing more is sent in this phase.
  bool overQuota_ = false;
  // The interface refused the token or the site: every further push would
  // get the same answer, so the phase ends at that URL (worker).
  bool tokenRefused_ = false;
  // A push went unanswered for the whole push time-out: the interface has
  // stopped answering, and every further push would wait as long (worker).
  bool interfaceSilent_ = false;
  std::atomic<bool> stopAsked_{false};  // AskStop
  // The pushes sent before their turn (worker), from BeginDuringCrawl or
  // the phase's start to its end.
  std::unique_ptr<EarlyPushes> early_;
  std::function<Text()> siteDuringCrawl_;
  bool duringCrawl_ = false;  // from BeginDuringCrawl to EndOfCrawl
};

}  // namespace qc
