#include "engine/push_early.h"

#include <string>
#include <utility>
#include <vector>

#include "app/app_state.h"
#include "app/success_log.h"
#include "engine/push_client.h"
#include "engine/request_pool.h"
#include "engine/url_decision.h"

namespace qc {

void SettledPushes::Put(std::size_t entry, UrlVerdict verdict) {
  if (verdicts_.empty()) first_ = entry;
  if (entry < first_) return;  // its turn has passed
  if (entry - first_ >= verdicts_.size()) verdicts_.resize(entry - first_ + 1);
  verdicts_[entry - first_] = std::move(verdict);
}

std::optional<UrlVerdict> SettledPushes::Take(std::size_t entry) {
  if (verdicts_.empty() || entry < first_) return std::nullopt;
  std::optional<UrlVerdict> verdict;
  while (!verdicts_.empty() && first_ <= entry) {
    if (first_ == entry) verdict = std::move(verdicts_.front());
    verdicts_.pop_front();
    ++first_;
  }
  return verdict;
}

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

EarlyPushes::EarlyPushes(AppState& state, const Clock& clock, int width, std::function<bool()> abandoned)
    : state_(state),
      clock_(clock),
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
        const Text url(state_.pushList.At(k + 1));
        if (DecideUrl({url}, {&state_.todaySuccessLog}, {}) != UrlDecision::Send) return std::nullopt;
        return pushOf(url);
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
  std::vector<std::string> entries;
  std::vector<std::pair<std::size_t, UrlVerdict>> verdicts;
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
    const Text url(state_.pushList.At(k + 1));
    if (verdict.state == PushState::Pushed) {
      // In today's log by now: the phase shows it as pushed before.
      if (DecideUrl({url}, {&state_.todaySuccessLog}, {}) == UrlDecision::PushedToday) {
        ahead_.Take(k, [] { return PushResult{}; });
        continue;
      }
      entries.push_back(SuccessLogEntry(url));
    }
    verdicts.emplace_back(k, std::move(verdict));
  }
  // A failed write leaves every reply to the phase, which tries the write
  // at the entry's turn and, failing, names what it could not keep.
  if (!entries.empty() && !RecordPushSuccesses(state_, clock_, entries)) {
    halted_ = true;
    return;
  }
  for (auto& [entry, verdict] : verdicts) {
    ahead_.Take(entry, [] { return PushResult{}; });  // in hand: sends nothing
    settled_.Put(entry + 1, std::move(verdict));
  }
  unsettled_ = k;
  opened_ = opened_ || !verdicts.empty();
}

}  // namespace qc
