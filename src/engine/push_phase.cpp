#include "engine/push_phase.h"

#include <algorithm>
#include <map>
#include <string>

#include "app/activity_log.h"
#include "app/app_state.h"
#include "app/success_log.h"
#include "base/encoding.h"
#include "engine/push_client.h"
#include "engine/request_pool.h"
#include "engine/site_walk.h"
#include "engine/task_summary.h"
#include "engine/url_decision.h"
#include "http/request_object.h"
#include "http/transfer_scope.h"

namespace qc {

PushPhase::PushPhase(AppState& state, const Ports& ports, const TaskOptions& options,
                     const std::atomic<bool>& endPushes, const std::atomic<bool>& abandoned)
    : state_(state), ports_(ports), options_(options), endPushes_(endPushes), abandoned_(abandoned) {}

void PushPhase::Log(std::string_view message, LogKind kind) { AppendLog(ports_.events, ports_.clock, message, kind); }

void PushPhase::Run(const Text& token, const Text& site, int parallel, bool batch, const SiteWalk& walk) {
  token_ = token;
  site_ = site;
  walk_ = &walk;
  // Only closing gives up a push in flight: a stop asked for while
  // crawling leads into this phase.
  const auto pushesAbandoned = [this] { return abandoned_.load(); };
  const TransferScope pushRequests(pushesAbandoned);
  lastRemain_.clear();
  overQuota_ = false;
  tokenRefused_ = false;
  interfaceSilent_ = false;
  remainInArrivalOrder_ = parallel > 1 && !batch;
  if (batch) {
    RunInBatches([this](std::string_view urls) { return PushOf(urls)(); });
  } else {
    RunOneByOne(parallel, pushesAbandoned);
  }
}

void PushPhase::Preview(const SiteWalk& walk) {
  walk_ = &walk;
  // Nothing is heard from the interface: the remaining quota stays unknown.
  lastRemain_.clear();
  Log(Utf8ToText("预览：不发送推送，不写入推送成功日志"));
  const std::size_t count = state_.pushList.Count();
  for (std::size_t i = 1; i <= count && !endPushes_.load(); ++i) {
    const Text url(state_.pushList.At(i));
    // As Run would see it at this URL's turn: another process may push meanwhile.
    RefreshTodaySuccessLog(state_, ports_.clock);
    const bool pushedToday = Decide(url, true) == UrlDecision::PushedToday;
    if (pushedToday) Log(Utf8ToText("【") + url + Utf8ToText("】今日已推送成功,无需重复提交"), LogKind::Skipped);
    Announce(url, pushedToday ? AlreadyPushedVerdict() : WouldPushVerdict());
    ++state_.submittedCount;
    ShowCounters(lastRemain_);
  }
}

void PushPhase::BeginDuringCrawl(const Text& token, std::function<Text()> site, int parallel) {
  token_ = token;
  siteDuringCrawl_ = std::move(site);
  early_ = std::make_unique<EarlyPushes>(state_, ports_.clock, parallel, [this] { return abandoned_.load(); });
  duringCrawl_ = true;
}

void PushPhase::OnGathered() {
  // No push after the one in hand: those in flight are the phase's.
  if (!duringCrawl_ || endPushes_.load()) return;
  if (siteDuringCrawl_) {
    site_ = siteDuringCrawl_();
    siteDuringCrawl_ = nullptr;
  }
  early_->OnPushListGrew([this](const Text& url) { return PushOf(url); }, token_);
}

void PushPhase::EndOfCrawl() {
  duringCrawl_ = false;
  siteDuringCrawl_ = nullptr;
}

// One request per URL, up to `parallel` in flight; their replies are applied
// in list order as if each had been sent at its turn.
void PushPhase::RunOneByOne(int parallel, const std::function<bool()>& pushesAbandoned) {
  // The pushes sent during the crawl carry on here; without a crawl the
  // phase sends them all.
  if (!early_) early_ = std::make_unique<EarlyPushes>(state_, ports_.clock, parallel, pushesAbandoned);
  EarlyPushes& early = *early_;
  PushAhead& ahead = early.ahead();
  // Nothing goes out ahead until the daily log has taken a success (or a
  // push has failed): on a disk that cannot keep entries, the first
  // success stops the phase before another push is sent.
  bool sendAhead = early.MaySendAhead();
  const std::size_t count = state_.pushList.Count();
  // The pushes of the entries after `from` (zero-based) go out ahead
  // (parallel > 1), up to the pool's width; their replies are applied when
  // their turn comes, as if sent then. Called at every turn, and before a
  // group's sync so that pushes travel while the disk works.
  const auto sendAheadFrom = [&](std::size_t from) {
    if (!sendAhead) return;
    ahead.SendAhead(from, count, [&](std::size_t k) -> std::optional<PushAhead::Send> {
      const Text next(state_.pushList.At(k + 1));
      if (Decide(next) != UrlDecision::Send) return std::nullopt;
      return PushOf(next);
    });
  };
  for (std::size_t i = 1; i <= count; ++i) {
    if (endPushes_.load()) {
      AnnounceUnsent(i);
      break;
    }
    const Text url(state_.pushList.At(i));
    Log(Utf8ToText("开始推送【") + url + Utf8ToText("】"));
    // Another process may have pushed it meanwhile, or a new day begun.
    RefreshTodaySuccessLog(state_, ports_.clock);
    sendAheadFrom(i - 1);
    const Turn turn = TakeTurn(i, url, early, sendAheadFrom);
    if (!AccountPush(url, turn.verdict, turn.recorded)) {
      AnnounceUnsent(i + 1);
      break;
    }
    sendAhead = sendAhead || (turn.replied && early.pooled());
  }
  RecordUnappliedPushes(ahead.Drain());
  early_.reset();
}

void PushPhase::AnnounceUnsent(std::size_t from) {
  // A refused token, a silent interface and the user's stop say why the
  // rest was not sent; after a failed write the phase names what it could
  // not keep instead, and closing announces nothing.
  const std::size_t count = state_.pushList.Count();
  if (!tokenRefused_ && !interfaceSilent_) {
    if (!stopAsked_.load()) return;
    if (from <= count) {
      Log(Utf8ToText("推送已停止（手动停止），其余" + std::to_string(count - from + 1) + "个URL未发送"),
          LogKind::Warning);
    }
  }
  for (std::size_t k = from; k <= state_.pushList.Count(); ++k) Announce(Text(state_.pushList.At(k)), StoppedVerdict());
}

UrlDecision PushPhase::Decide(std::string_view url, bool dryRun) const {
  return DecideUrl({url}, {&state_.todaySuccessLog}, {overQuota_, dryRun});
}

PushPhase::Turn PushPhase::TakeTurn(std::size_t i, const Text& url, EarlyPushes& early,
                                    const std::function<void(std::size_t)>& sendAheadFrom) {
  // Successes settled before their turn are on disk already.
  std::optional<UrlVerdict> settled = early.settled().Take(i);
  if (settled && settled->state == PushState::Pushed) return {std::move(*settled), true, false};
  switch (Decide(url)) {
    case UrlDecision::PushedToday:
      Log(Utf8ToText("【") + url + Utf8ToText("】今日已推送成功,无需重复提交"), LogKind::Skipped);
      return {AlreadyPushedVerdict(), false, false};
    case UrlDecision::OverQuota: return {OverQuotaVerdict(), false, false};
    default: break;
  }
  if (settled) return {std::move(*settled), false, true};  // a failure heard before its turn
  Turn turn{JudgeSinglePush(early.ahead().Take(i - 1, PushOf(url)), token_), false, true};
  if (turn.verdict.state == PushState::Pushed) {
    turn.recorded = RecordWithRepliesInHand(early.ahead(), i, url, early.settled(), sendAheadFrom);
  }
  return turn;
}

// The push phase in batches: the URLs of pushList in order, those in
// today's success log left out of the batch, each batch's URLs then
// accounted for one by one in the order of the list, with the lines and
// counters of the one-at-a-time phase.
void PushPhase::RunInBatches(const PushSender& send) {
  const std::size_t limit = std::clamp<std::size_t>(options_.batchLimit, 1, kBatchLimit);
  const std::size_t count = state_.pushList.Count();
  for (std::size_t first = 1; first <= count;) {
    if (endPushes_.load()) return AnnounceUnsent(first);
    std::vector<Text> range;
    std::vector<UrlDecision> decisions;
    std::vector<Text> batch;
    RefreshTodaySuccessLog(state_, ports_.clock);
    for (; first <= count && batch.size() < limit; ++first) {
      const Text url(state_.pushList.At(first));
      range.push_back(url);
      decisions.push_back(Decide(url));
      if (decisions.back() == UrlDecision::Send) batch.push_back(url);
    }
    // The stop after "over quota" reaches the next batch through the
    // accounting of this one's verdicts.
    bool heardOverQuota = false;
    std::vector<UrlVerdict> verdicts =
        PushBatch(batch, send, token_, heardOverQuota, [this] { return endPushes_.load(); });
    // The batch's successes reach the daily log in one append and one sync,
    // before any of their lines.
    std::vector<std::string> entries;
    for (std::size_t i = 0, next = 0; i < range.size(); ++i) {
      if (decisions[i] == UrlDecision::Send && verdicts[next++].state == PushState::Pushed) {
        entries.push_back(SuccessLogEntry(range[i]));
      }
    }
    // Should that fail, the phase ends after this batch, each of its
    // confirmed URLs named as unrecorded.
    std::string whyNot;
    const bool recorded = !entries.empty() && RecordPushSuccesses(state_, ports_.clock, entries, &whyNot);
    if (!entries.empty() && !recorded) NoteRecordFailure(whyNot);
    // Every URL sent is accounted for, even when the phase is to end: a
    // confirmed push must reach the success log or be named.
    bool ended = false;
    std::size_t next = 0;
    for (std::size_t i = 0; i < range.size(); ++i) {
      Log(Utf8ToText("开始推送【") + range[i] + Utf8ToText("】"));
      UrlVerdict verdict;
      if (decisions[i] == UrlDecision::PushedToday) {
        Log(Utf8ToText("【") + range[i] + Utf8ToText("】今日已推送成功,无需重复提交"), LogKind::Skipped);
        verdict = AlreadyPushedVerdict();
      } else if (decisions[i] == UrlDecision::OverQuota) {
        verdict = OverQuotaVerdict();
      } else {
        verdict = std::move(verdicts[next++]);
        if (verdict.kind == FailureKind::Stopped) return AnnounceUnsent(first - range.size() + i);
      }
      if (!AccountPush(range[i], verdict, recorded)) ended = true;
    }
    if (ended) return AnnounceUnsent(first);
  }
}

bool PushPhase::RecordWithRepliesInHand(PushAhead& ahead, std::size_t i, const Text& url,
                                        SettledPushes& recordedEarly,
                                        const std::function<void(std::size_t)>& sendAheadFrom) {
  std::vector<std::string> entries{SuccessLogEntry(url)};
  std::map<std::size_t, UrlVerdict> successes;
  const Text& token = token_;
  // Entry k + 1's reply, if it was sent ahead and is a success not yet
  // recorded. Waiting for the replies in flight costs no more than their
  // turns would, and one sync for all of them is the cheaper disk write.
  for (std::size_t k = i; k < state_.pushList.Count(); ++k) {
    const PushResult* reply = ahead.AwaitSentAhead(k);
    if (!reply) break;
    UrlVerdict verdict = JudgeSinglePush(*reply, token);
    const Text next(state_.pushList.At(k + 1));
    if (verdict.state != PushState::Pushed || Decide(next) == UrlDecision::PushedToday) break;
    entries.push_back(SuccessLogEntry(next));
    successes.emplace(k + 1, std::move(verdict));
  }
  // A single entry is left to AccountPush, which reports a failed write.
  if (entries.size() == 1) return false;
  // The next pushes go out before the sync: the disk and the network work
  // at the same time. A failed write ends the phase: entry i is then named
  // by AccountPush, the rest of the group and the pushes in flight by
  // RecordUnappliedPushes; none is tried again on its own, since a smaller
  // append may still fit a full disk and leave the group's order broken.
  sendAheadFrom(i - 1 + entries.size());
  std::string whyNot;
  if (!RecordPushSuccesses(state_, ports_.clock, entries, &whyNot)) {
    NoteRecordFailure(whyNot);
    return false;
  }
  for (auto& [entry, verdict] : successes) {
    ahead.Take(entry - 1, [] { return PushResult{}; });  // in hand: sends nothing
    recordedEarly.Put(entry, std::move(verdict));
  }
  return true;
}

void PushPhase::RecordUnappliedPushes(std::vector<PushAhead::Unapplied> replies) {
  // Pushes sent ahead of the point where the phase ended reached the
  // interface all the same; those it accepted go to the daily log, shown
  // nowhere, so that no run pushes them again today. After a failed write
  // nothing more is written: each of them is named instead.
  std::vector<std::string> entries;
  for (const PushAhead::Unapplied& unapplied : replies) {
    const Text url(state_.pushList.At(unapplied.entry + 1));
    if (JudgeSinglePush(unapplied.reply, {}).state != PushState::Pushed || Decide(url) == UrlDecision::PushedToday) {
      continue;
    }
    entries.push_back(SuccessLogEntry(url));
  }
  if (entries.empty()) return;
  std::string whyNot;
  if (!recordFailed_.load()) {
    if (RecordPushSuccesses(state_, ports_.clock, entries, &whyNot)) return;
    NoteRecordFailure(whyNot);
  }
  for (const std::string& entry : entries) NameUnrecorded(Text(UrlOfSuccessLogEntry(entry)));
}

void PushPhase::NoteRecordFailure(const std::string& whyNot) {
  if (recordFailed_.exchange(true)) return;
  recordFailure_ = whyNot;
}

void PushPhase::NameUnrecorded(const Text& url) {
  // The first names the write that ended the phase.
  const bool first = !namedUnrecorded_;
  namedUnrecorded_ = true;
  Log(Utf8ToText("推送成功日志【" + state_.todaySuccessLog.Path() + "】写入失败：" + recordFailure_ + "；【") + url +
      Utf8ToText(first ? "】已推送成功但未记录，推送已停止" : "】已推送成功但未记录"), LogKind::Failure);
  Announce(url, UnrecordedVerdict(recordFailure_));
}

namespace {

// Whether `count` is a whole number below `other` (both as the interface
// sends them).
bool IsLowerCount(const Text& count, const Text& other) {
  const auto number = [](const Text& text) -> std::optional<unsigned long long> {
    if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != Text::npos) return std::nullopt;
    return std::stoull(text);
  };
  const auto a = number(count);
  const auto b = number(other);
  return a && b && *a < *b;
}

}  // namespace

bool PushPhase::AccountPush(const Text& url, const UrlVerdict& verdict, bool recorded) {
  // After "over quota" the interface takes nothing more today: the URLs
  // after this one are not sent, and go through the lines and counters as
  // failed pushes, as they would have been.
  overQuota_ = overQuota_ || verdict.kind == FailureKind::OverQuota;
  if (verdict.state == PushState::Pushed || verdict.state == PushState::Failed) {
    // Pushes sent together are counted by the interface in the order they
    // arrive, not in list order: the lowest count heard is the one that
    // holds. One at a time, the last reply's is the lowest.
    if (!remainInArrivalOrder_ || !IsLowerCount(lastRemain_, verdict.remain)) lastRemain_ = verdict.remain;
  }
  ++state_.submittedCount;
  if (verdict.state == PushState::Pushed) {
    ++state_.successCount;
    // On disk before it is shown: a success the log cannot keep would be
    // pushed again tomorrow, so the phase stops instead of going on. Once a
    // write failed, nothing more is tried.
    std::string whyNot;
    if (!recorded && (recordFailed_.load() || !RecordPushSuccess(state_, ports_.clock, SuccessLogEntry(url), &whyNot))) {
      NoteRecordFailure(whyNot);
      NameUnrecorded(url);
      ShowCounters(lastRemain_);
      return false;
    }
    Announce(url, verdict);
    Log(Utf8ToText("推送【") + url + Utf8ToText("】成功"), LogKind::Success);
  } else {
    Announce(url, verdict);
    // The system's words for every URL not pushed; its kind tells a URL
    // pushed earlier today from a push that failed.
    const LogKind kind = LogKindOf(verdict.state);
    Log(Utf8ToText("推送【") + url + Utf8ToText("】失败"), kind);
    Log(Utf8ToText("原因：") + verdict.reason, kind);
    if (verdict.kind == FailureKind::TokenOrSite) {
      // Said once: the URLs of a batch share the reply.
      if (!tokenRefused_) {
        Log(Utf8ToText("推送已停止：推送接口回复【") + verdict.reason +
                Utf8ToText("】，其余URL的推送都会得到同样的回复。") +
                Utf8ToText(SettingToCheck(FailureKind::TokenOrSite)),
            LogKind::Failure);
      }
      tokenRefused_ = true;
      ShowCounters(lastRemain_);
      return false;
    }
    if (verdict.kind == FailureKind::Network && verdict.reason == WithoutToken(kTimedOutError, token_)) {
      // Said once: the URLs of a batch share the reply.
      if (!interfaceSilent_) {
        const int seconds = PushDeadlineMs(options_.pushTimeoutSeconds, kPushDeadlineMs) / 1000;
        Log(Utf8ToText("推送已停止：推送接口" + std::to_string(seconds) +
                       "秒内没有回复（请求超时），其余URL不再推送，请稍后再试"),
            LogKind::Failure);
      }
      interfaceSilent_ = true;
      ShowCounters(lastRemain_);
      return false;
    }
  }
  ShowCounters(lastRemain_);
  return true;
}

void PushPhase::Announce(const Text& url, const UrlVerdict& verdict) {
  PushOutcome outcome;
  outcome.url = url;
  outcome.state = verdict.state;
  outcome.kind = verdict.kind;
  outcome.reason = verdict.reason;
  outcome.level = walk_ ? walk_->LevelOf(url) : 0;
  ports_.events.OnOutcome(outcome);
}

void PushPhase::ShowCounters(const Text& remain) {
  ports_.events.OnCounters({static_cast<std::size_t>(state_.submittedCount),
                            static_cast<std::size_t>(state_.successCount), state_.pushList.Count(), remain});
}

PushAhead::Send PushPhase::PushOf(std::string_view urls) const {
  return [api = state_.endpoints.pushApi, site = site_, token = token_, urls = Text(urls),
          timeout = options_.pushTimeoutSeconds] { return PushUrls(api, site, token, urls, timeout); };
}

}  // namespace qc
