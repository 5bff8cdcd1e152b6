// Pushes sent before their turn in the push phase, from the crawl on.
//
// While the crawl runs, each URL that joins pushList and is not in today's
// daily log is sent at once on the push pool. Their replies are settled in
// list order as they come, through the task's accounting step: successes
// go to the daily log together (one append, one sync), failures are
// judged; each outcome is held in its URL's record until the push phase
// reaches its entry and shows it there, as if the push had been sent at
// that turn. What is not settled when the crawl ends (in flight, or
// a reply the phase must see first) is left in `ahead()` for the phase.
//
// At most a window of pushes is in flight or unsettled, so a reply that
// ends the phase ("over quota") finds at most window - 1 pushes sent past
// it. The first push goes out alone, the others once it is settled: on a
// disk that cannot keep the daily log, one push is all that is sent before
// the phase stops, as when it sends each push at its turn. Replies are
// looked at when pushList grows, never waited for: the crawl goes at its
// own pace, and while it waits on a slow page, at most the window of
// pushes goes out. Worker thread only.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

#include "engine/accounting.h"
#include "engine/push_ahead.h"
#include "engine/push_outcome.h"
#include "engine/url_decision.h"

namespace qc {

struct AppState;
class Clock;
class RequestPool;

class EarlyPushes {
 public:
  // The push of one URL as the phase sends it.
  using PushOf = std::function<PushAhead::Send(const Text& url)>;
  // Whether pushList's entry `entry` goes to the interface, as the phase decides it.
  using Decide = std::function<UrlDecision(std::size_t entry)>;
  // `width` pushes in flight on a pool of its own (none below 2: each push
  // is then sent at its turn); `abandoned` gives them up. Outcomes go
  // through `accounts`, held in their URLs' records until their turn.
  EarlyPushes(AppState& state, TaskAccounts& accounts, const Clock& clock, int width,
              std::function<bool()> abandoned, Decide decide);
  ~EarlyPushes();
  EarlyPushes(const EarlyPushes&) = delete;
  EarlyPushes& operator=(const EarlyPushes&) = delete;

  // pushList grew: settles the replies in hand and sends what the window
  // allows. `pushOf` and `token` are the running task's.
  void OnPushListGrew(const PushOf& pushOf, const Text& token);

  PushAhead& ahead() { return ahead_; }
  bool pooled() const { return pool_ != nullptr; }
  // Whether the phase may send ahead from its first turn: a push was
  // settled, and no reply waits that stopped the pushes sent early.
  bool MaySendAhead() const { return opened_ && !halted_; }

 private:
  // Settles the replies in hand from the first unsettled entry on, when
  // enough are in hand to be worth a sync.
  void Settle(const Text& token);
  // Sends the pushes of new entries, as many as the window allows.
  void SendNew(const PushOf& pushOf);
  // Pushes sent and not settled yet.
  std::size_t Unsettled();

  AppState& state_;
  TaskAccounts& accounts_;
  const Clock& clock_;
  Decide decide_;
  std::size_t width_;
  std::size_t window_;
  std::unique_ptr<RequestPool> pool_;
  PushAhead ahead_;
  std::size_t unsettled_ = 0;  // zero-based: entries below it are settled
  bool opened_ = false;        // a push was settled: the whole window may go out
  // A reply the phase must apply first ("over quota"), or a daily log
  // write that failed: no more pushes go out before the phase.
  bool halted_ = false;
};

}  // namespace qc
