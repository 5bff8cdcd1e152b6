// The push phase of a task: every URL of pushList pushed in order (a few
// in flight at a time, their replies applied in list order) or in
// batches; each outcome goes through the task's accounting step, which
// writes the daily success log and calls back here for the URL's lines,
// counters and outcome event. Worker thread only, except RecordFailed.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/ports.h"
#include "engine/accounting.h"
#include "engine/batch_push.h"
#include "engine/push_ahead.h"
#include "engine/push_early.h"
#include "engine/push_outcome.h"
#include "engine/task_options.h"
#include "engine/url_decision.h"
#include "engine/url_records.h"

namespace qc {

struct AppState;

class PushPhase {
 public:
  // `endPushes`: no push after the one in hand; `abandoned`: closing, a
  // push in flight is given up too. Its outcomes pass through `accounts`
  // and land in `records`.
  PushPhase(AppState& state, UrlRecords& records, TaskAccounts& accounts, const Ports& ports,
            const TaskOptions& options, const std::atomic<bool>& endPushes, const std::atomic<bool>& abandoned);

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
  // `parallel` pushes in flight at most, or in batches.
  void Run(const Text& token, const Text& site, int parallel, bool batch);
  // A preview of Run: each URL of pushList in order, as Run would take it
  // (those in today's success log already pushed, the others would be
  // pushed), with its outcome and counters; no request, no daily log entry.
  void Preview();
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
  // Whether entry `entry` goes to the interface now, as the run stands;
  // the answer is kept in its record.
  UrlDecision Decide(std::size_t entry, bool dryRun = false);
  // Entry i at its turn, one by one: its outcome, held since the crawl or
  // taken now, accounted for. `goOn`: the phase goes on; `replied`: a push
  // of it was answered.
  struct Turn {
    bool goOn = true;
    bool replied = false;
  };
  Turn TakeTurn(std::size_t i, EarlyPushes& early, const std::function<void(std::size_t)>& sendAheadFrom);
  void RunInBatches(const PushSender& send);
  // Entry `done`'s success accounted together with the successes of the
  // next entries sent ahead (their replies awaited): one append and one
  // sync of the daily log, the later ones held for their turns.
  // `sendAheadFrom(past)` sends the pushes after the group before the sync.
  bool AccountWithRepliesInHand(PushAhead& ahead, Completion done,
                                const std::function<void(std::size_t)>& sendAheadFrom);
  // The accepted pushes among those sent ahead but never applied: recorded,
  // or named as unrecorded after a failed write.
  void AccountUnapplied(std::vector<PushAhead::Unapplied> replies);
  // The daily success log's side of the accounting step: once a write
  // failed, nothing more is tried.
  bool Record(const std::vector<std::string>& entries, std::string& whyNot);
  // The shown side of the accounting step: each outcome's lines, counters
  // and event; false when the phase is to end.
  bool Show(std::span<Completion> group, const std::string& whyNot);
  bool ShowAtTurn(const Completion& done, const std::string& whyNot);
  bool ShowFailure(const Text& url, const UrlVerdict& verdict);
  void ShowPreviewed(const Completion& done);
  // The first failed write of the daily log: the phase ends.
  void NoteRecordFailure(const std::string& whyNot);
  // A confirmed push the daily log did not keep: its line and outcome.
  void NameUnrecorded(std::size_t entry);
  // The outcome event of entry `entry`.
  void Announce(std::size_t entry, const UrlVerdict& verdict);
  // After a stop, whether entry i's turn sends nothing: its push was sent
  // before the stop, or it is not to be pushed.
  bool TurnNeedsNoSend(std::size_t i, PushAhead& ahead);
  // The URLs from entry `from` on, not sent because the phase ended early.
  void AnnounceUnsent(std::size_t from);
  void ShowCounters(const Text& remain);
  // The push of `urls` as the phase sends it.
  PushAhead::Send PushOf(std::string_view urls) const;

  AppState& state_;
  UrlRecords& records_;
  TaskAccounts& accounts_;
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
  Text lastRemain_;
  bool remainInArrivalOrder_ = false;  // pushes of the phase go out several at a time
  // How outcomes are shown: a preview's, or a batch's (each URL's opening
  // lines with its outcome); a batch's stop shows nothing after it.
  bool previewing_ = false;
  bool inBatches_ = false;
  std::size_t batchStoppedAt_ = 0;  // the entry whose retry was stopped (0: none)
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
