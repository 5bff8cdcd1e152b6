#include "engine/push_early.h"

#include <string>
#include <utility>
#include <vector>

#include "app/app_state.h"
#include "app/success_log.h"
#include "engine/push_client.h"
#include "engine/request_pool.h"

namespace qc {

namespace {

// A few pool widths: enough that the pool stays busy between two turns of
// the crawl's worker and while a group is synced, few enough that little
// is sent past a stop.
constexpr std::size_t kWindowWidths = 4;
// Replies in hand worth one sync of the daily log: the sync costs far more
// than the append, so groups are as large as the window leaves room for
// while the rest of it is in flight.
constexpr std::size_t kGroupWidths = 2;

}  // namespace

EarlyPushes::EarlyPushes(AppState& state, TaskAccounts& accounts, const Clock& clock, int width,
                         std::function<bool()> abandoned, Decide decide)
    : state_(state),
      accounts_(accounts),
      clock_(clock),
      decide_(std::move(decide)),
      width_(width > 1 ? static_cast<std::size_t>(width) : 1),
      window_(kWindowWidths * width_),
      pool_(width > 1 ? std::make_unique<RequestPool>(width, std::move(abandoned)) : nullptr),
      ahead_(pool_.get()) {}

EarlyPushes::~EarlyPushes() = default;

void EarlyPushes::OnPushListGrew(const PushOf& pushOf, const Text& token) {
  if (!pool_ || halted_) return;
  // Nothing here waits for the interface: a slow one must not hold up the
  // crawl. Replies are looked at when the next URL joins.
  Settle(token);
  SendNew(pushOf);
}

void EarlyPushes::SendNew(const PushOf& pushOf) {
  const std::size_t count = state_.pushList.Count();
  const std::size_t limit = opened_ ? window_ : 1;
  if (halted_ || ahead_.decided() >= count || Unsettled() >= limit) return;
  // As the phase would see it at the entry's turn: a new day may have begun.
  RefreshTodaySuccessLog(state_, clock_);
  ahead_.SendAhead(
      unsettled_, count,
      [&](std::size_t k) -> std::optional<PushAhead::Send> {
        if (decide_(k + 1) != UrlDecision::Send) return std::nullopt;
        return pushOf(Text(state_.pushList.At(k + 1)));
      },
      limit);
}

std::size_t EarlyPushes::Unsettled() { return ahead_.Pending(unsettled_); }

void EarlyPushes::Settle(const Text& token) {
  // The run of entries in hand from the first unsettled one: replies come,
  // or the entry was not sent.
  std::size_t end = unsettled_;
  while (end < ahead_.decided() && ahead_.Poll(end) != PushAhead::Reply::InFlight) ++end;
  // One sync per group of replies (kGroupWidths pool widths), unless the
  // window is full (or the first push is back): the pushes after them wait
  // for these.
  const std::size_t pending = Unsettled();
  if (end == unsettled_ || (opened_ && end - unsettled_ < kGroupWidths * width_ && pending < window_)) return;
  std::vector<Completion> group;
  std::size_t k = unsettled_;
  for (; k < end; ++k) {
    const PushResult* reply = ahead_.AwaitSentAhead(k);  // in hand: no wait
    if (!reply) continue;
    UrlVerdict verdict = JudgeSinglePush(*reply, token);
    // "Over quota" and a refused token or site end the pushes at this
    // entry's turn: the phase applies the reply there, and nothing more
    // goes out before.
    if (verdict.kind == FailureKind::OverQuota || verdict.kind == FailureKind::TokenOrSite) {
      halted_ = true;
      break;
    }
    // In today's log by now: the phase shows it as pushed before.
    if (verdict.state == PushState::Pushed && decide_(k + 1) == UrlDecision::PushedToday) {
      ahead_.Take(k, [] { return PushResult{}; });
      continue;
    }
    group.emplace_back(k + 1, std::move(verdict), Completion::Show::AtTurn);
  }
  // A failed write leaves every reply to the phase, which tries the write
  // at the entry's turn and, failing, names what it could not keep.
  if (!accounts_.Account(PushTarget::PushApi, group)) {
    halted_ = true;
    return;
  }
  for (const Completion& done : group) ahead_.Take(done.entry - 1, [] { return PushResult{}; });  // in hand: sends nothing
  unsettled_ = k;
  opened_ = opened_ || !group.empty();
}

}  // namespace qc
