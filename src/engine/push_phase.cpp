#include "engine/push_phase.h"

#include <algorithm>
#include <optional>
#include <string>

#include "app/activity_log.h"
#include "app/app_state.h"
#include "app/success_log.h"
#include "base/encoding.h"
#include "engine/push_client.h"
#include "engine/request_pool.h"
#include "engine/task_summary.h"
#include "engine/url_decision.h"
#include "http/request_object.h"
#include "http/transfer_scope.h"

namespace qc {

PushPhase::PushPhase(AppState& state, UrlRecords& records, TaskAccounts& accounts, const Ports& ports,
                     const TaskOptions& options, const std::atomic<bool>& endPushes, const std::atomic<bool>& abandoned)
    : state_(state),
      records_(records),
      accounts_(accounts),
      ports_(ports),
      options_(options),
      endPushes_(endPushes),
      abandoned_(abandoned) {
  accounts_.Serve(
      PushTarget::PushApi,
      [this](const std::vector<std::string>& entries, std::string& whyNot) { return Record(entries, whyNot); },
      [this](std::span<Completion> group, const std::string& whyNot) { return Show(group, whyNot); });
}

void PushPhase::Log(std::string_view message, LogKind kind) { AppendLog(ports_.events, ports_.clock, message, kind); }

void PushPhase::Run(const Text& token, const Text& site, int parallel, bool batch) {
  token_ = token;
  site_ = site;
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

void PushPhase::Preview() {
  // Nothing is heard from the interface: the remaining quota stays unknown.
  lastRemain_.clear();
  previewing_ = true;
  Log(Utf8ToText("预览：不发送推送，不写入推送成功日志"));
  const std::size_t count = state_.pushList.Count();
  for (std::size_t i = 1; i <= count && !endPushes_.load(); ++i) {
    // As Run would see it at this URL's turn: another process may push meanwhile.
    RefreshTodaySuccessLog(state_, ports_.clock);
    const bool pushedToday = Decide(i, true) == UrlDecision::PushedToday;
    Completion done{i, pushedToday ? AlreadyPushedVerdict() : WouldPushVerdict()};
    accounts_.Account(PushTarget::PushApi, {&done, 1});
  }
  previewing_ = false;
}

void PushPhase::BeginDuringCrawl(const Text& token, std::function<Text()> site, int parallel) {
  token_ = token;
  siteDuringCrawl_ = std::move(site);
  // What an earlier task heard does not hold for this one's pushes.
  overQuota_ = false;
  tokenRefused_ = false;
  early_ = std::make_unique<EarlyPushes>(
      state_, accounts_, ports_.clock, parallel, [this] { return abandoned_.load(); },
      [this](std::size_t entry) { return Decide(entry); });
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
  if (!early_) {
    early_ = std::make_unique<EarlyPushes>(state_, accounts_, ports_.clock, parallel, pushesAbandoned,
                                           [this](std::size_t entry) { return Decide(entry); });
  }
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
    // After a stop nothing more goes out.
    if (!sendAhead || endPushes_.load()) return;
    ahead.SendAhead(from, count, [&](std::size_t k) -> std::optional<PushAhead::Send> {
      if (Decide(k + 1) != UrlDecision::Send) return std::nullopt;
      return PushOf(state_.pushList.At(k + 1));
    });
  };
  for (std::size_t i = 1; i <= count; ++i) {
    if (endPushes_.load() && !TurnNeedsNoSend(i, ahead)) {
      AnnounceUnsent(i);
      break;
    }
    Log(Utf8ToText("开始推送【") + Text(state_.pushList.At(i)) + Utf8ToText("】"));
    // Another process may have pushed it meanwhile, or a new day begun.
    RefreshTodaySuccessLog(state_, ports_.clock);
    sendAheadFrom(i - 1);
    const Turn turn = TakeTurn(i, early, sendAheadFrom);
    if (!turn.goOn) {
      AnnounceUnsent(i + 1);
      break;
    }
    sendAhead = sendAhead || (turn.replied && early.pooled());
  }
  AccountUnapplied(ahead.Drain());
  early_.reset();
}

bool PushPhase::TurnNeedsNoSend(std::size_t i, PushAhead& ahead) {
  // Only the user's stop lets the pushes already sent finish their turns:
  // closing (and a console that lost its output) ends at once, a push in
  // flight then recorded without a line.
  if (abandoned_.load() || !stopAsked_.load()) return false;
  // A push sent before the stop reached the interface: its outcome is
  // its own (pushed, or why not), not "not sent"; a URL not to be pushed
  // costs no request.
  if (records_.OfEntry(i).at(PushTarget::PushApi).stage == TargetStage::Held) return true;
  if (ahead.Poll(i - 1) != PushAhead::Reply::NotSent) return true;
  return Decide(i) != UrlDecision::Send;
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
  std::vector<Completion> unsent;
  for (std::size_t k = from; k <= count; ++k) unsent.emplace_back(k, StoppedVerdict(), Completion::Show::EventOnly);
  accounts_.Account(PushTarget::PushApi, unsent);
}

UrlDecision PushPhase::Decide(std::size_t entry, bool dryRun) {
  const UrlDecision decision = DecideUrl({state_.pushList.At(entry)}, {&state_.todaySuccessLog}, {overQuota_, dryRun});
  TargetRecord& record = records_.OfEntry(entry).at(PushTarget::PushApi);
  record.decision = decision;
  if (record.stage == TargetStage::Open) record.stage = TargetStage::Decided;
  return decision;
}

PushPhase::Turn PushPhase::TakeTurn(std::size_t i, EarlyPushes& early,
                                    const std::function<void(std::size_t)>& sendAheadFrom) {
  const Text url(state_.pushList.At(i));
  // An outcome held since the crawl: a success is on disk already.
  std::optional<UrlVerdict> held = records_.TakeHeld(PushTarget::PushApi, i);
  Completion done{i};
  bool replied = false;
  if (held && held->state == PushState::Pushed) {
    done.verdict = std::move(*held);
    done.recorded = true;
  } else if (const UrlDecision decision = Decide(i); decision == UrlDecision::PushedToday) {
    Log(Utf8ToText("【") + url + Utf8ToText("】今日已推送成功,无需重复提交"), LogKind::Skipped);
    done.verdict = AlreadyPushedVerdict();
  } else if (decision == UrlDecision::OverQuota) {
    done.verdict = OverQuotaVerdict();
  } else if (held) {
    done.verdict = std::move(*held);  // a failure heard before its turn
    replied = true;
  } else {
    done.verdict = JudgeSinglePush(early.ahead().Take(i - 1, PushOf(url)), token_);
    replied = true;
    if (done.verdict.state == PushState::Pushed) {
      return {AccountWithRepliesInHand(early.ahead(), std::move(done), sendAheadFrom), true};
    }
  }
  return {accounts_.Account(PushTarget::PushApi, {&done, 1}), replied};
}

// The push phase in batches: the URLs of pushList in order, those in
// today's success log left out of the batch, each batch's URLs then
// accounted for one by one in the order of the list, with the lines and
// counters of the one-at-a-time phase.
void PushPhase::RunInBatches(const PushSender& send) {
  const std::size_t limit = std::clamp<std::size_t>(options_.batchLimit, 1, kBatchLimit);
  const std::size_t count = state_.pushList.Count();
  inBatches_ = true;
  batchStoppedAt_ = 0;
  for (std::size_t first = 1; first <= count;) {
    if (endPushes_.load()) {
      AnnounceUnsent(first);
      break;
    }
    std::vector<Completion> group;
    std::vector<std::size_t> sent;  // the places in `group` of the batch's URLs
    std::vector<Text> batch;
    RefreshTodaySuccessLog(state_, ports_.clock);
    for (; first <= count && batch.size() < limit; ++first) {
      const UrlDecision decision = Decide(first);
      group.emplace_back(first);
      if (decision == UrlDecision::PushedToday) {
        group.back().verdict = AlreadyPushedVerdict();
      } else if (decision == UrlDecision::OverQuota) {
        group.back().verdict = OverQuotaVerdict();
      } else {
        sent.push_back(group.size() - 1);
        batch.emplace_back(state_.pushList.At(first));
      }
    }
    // The stop after "over quota" reaches the next batch through the
    // accounting of this one's verdicts.
    std::vector<UrlVerdict> verdicts =
        PushBatch(batch, send, token_, overQuota_, [this] { return endPushes_.load(); });
    for (std::size_t k = 0; k < sent.size(); ++k) group[sent[k]].verdict = std::move(verdicts[k]);
    // The batch's successes reach the daily log in one append and one sync,
    // before any of their lines; should that fail, the phase ends after
    // this batch, each of its confirmed URLs named as unrecorded.
    const bool goOn = accounts_.Account(PushTarget::PushApi, group);
    if (batchStoppedAt_ != 0) {
      // The retries one at a time after a batch were cut short: the
      // stopped URL and those after it were not sent.
      AnnounceUnsent(batchStoppedAt_);
      break;
    }
    if (!goOn) {
      AnnounceUnsent(first);
      break;
    }
  }
  inBatches_ = false;
}

bool PushPhase::AccountWithRepliesInHand(PushAhead& ahead, Completion done,
                                         const std::function<void(std::size_t)>& sendAheadFrom) {
  const std::size_t i = done.entry;
  std::vector<Completion> group;
  group.push_back(std::move(done));
  // Entry k + 1's reply, if it was sent ahead and is a success not yet
  // recorded. Waiting for the replies in flight costs no more than their
  // turns would, and one sync for all of them is the cheaper disk write.
  for (std::size_t k = i; k < state_.pushList.Count(); ++k) {
    const PushResult* reply = ahead.AwaitSentAhead(k);
    if (!reply) break;
    UrlVerdict verdict = JudgeSinglePush(*reply, token_);
    if (verdict.state != PushState::Pushed || Decide(k + 1) == UrlDecision::PushedToday) break;
    group.emplace_back(k + 1, std::move(verdict), Completion::Show::AtTurn);
  }
  std::vector<std::size_t> held;
  for (std::size_t k = 1; k < group.size(); ++k) held.push_back(group[k].entry);
  // The next pushes go out before the sync: the disk and the network work
  // at the same time. A failed write ends the phase: entry i is then named
  // at once, the rest of the group and the pushes in flight by
  // AccountUnapplied; none is tried again on its own, since a smaller
  // append may still fit a full disk and leave the group's order broken.
  const std::size_t past = i - 1 + group.size();
  const auto beforeWrite = [&] { sendAheadFrom(past); };
  const bool goOn = accounts_.Account(PushTarget::PushApi, group,
                                      held.empty() ? std::function<void()>() : std::function<void()>(beforeWrite));
  if (group.front().recorded) {
    for (const std::size_t entry : held) ahead.Take(entry - 1, [] { return PushResult{}; });  // in hand: sends nothing
  }
  return goOn;
}

void PushPhase::AccountUnapplied(std::vector<PushAhead::Unapplied> replies) {
  // Pushes sent ahead of the point where the phase ended reached the
  // interface all the same; those it accepted go to the daily log, shown
  // nowhere, so that no run pushes them again today. After a failed write
  // nothing more is written: each of them is named instead.
  std::vector<Completion> group;
  for (PushAhead::Unapplied& unapplied : replies) {
    UrlVerdict verdict = JudgeSinglePush(unapplied.reply, {});
    if (verdict.state != PushState::Pushed || Decide(unapplied.entry + 1) == UrlDecision::PushedToday) continue;
    group.emplace_back(unapplied.entry + 1, std::move(verdict), Completion::Show::Unapplied);
  }
  accounts_.Account(PushTarget::PushApi, group);
}

bool PushPhase::Record(const std::vector<std::string>& entries, std::string& whyNot) {
  if (recordFailed_.load()) {
    whyNot = recordFailure_;
    return false;
  }
  return RecordPushSuccesses(state_, ports_.clock, entries, &whyNot);
}

void PushPhase::NoteRecordFailure(const std::string& whyNot) {
  if (recordFailed_.exchange(true)) return;
  recordFailure_ = whyNot;
}

void PushPhase::NameUnrecorded(std::size_t entry) {
  // The first names the write that ended the phase.
  const bool first = !namedUnrecorded_;
  namedUnrecorded_ = true;
  Log(Utf8ToText("推送成功日志【" + state_.todaySuccessLog.Path() + "】写入失败：" + recordFailure_ + "；【") +
          Text(state_.pushList.At(entry)) + Utf8ToText(first ? "】已推送成功但未记录，推送已停止" : "】已推送成功但未记录"),
      LogKind::Failure);
  Announce(entry, UnrecordedVerdict(recordFailure_));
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

bool PushPhase::Show(std::span<Completion> group, const std::string& whyNot) {
  bool goOn = true;
  for (const Completion& done : group) {
    switch (done.show) {
      case Completion::Show::EventOnly:
        Announce(done.entry, done.verdict);
        continue;
      case Completion::Show::Unapplied:
        if (!done.recorded) {
          NoteRecordFailure(whyNot);
          NameUnrecorded(done.entry);
        }
        continue;
      default:
        break;
    }
    if (previewing_) {
      ShowPreviewed(done);
      continue;
    }
    if (inBatches_) {
      // Every URL sent is accounted for, even when the phase is to end: a
      // confirmed push must reach the success log or be named.
      const Text url(state_.pushList.At(done.entry));
      Log(Utf8ToText("开始推送【") + url + Utf8ToText("】"));
      if (done.verdict.state == PushState::AlreadyPushed) {
        Log(Utf8ToText("【") + url + Utf8ToText("】今日已推送成功,无需重复提交"), LogKind::Skipped);
      }
      if (done.verdict.kind == FailureKind::Stopped) {
        batchStoppedAt_ = done.entry;
        return false;
      }
    }
    goOn = ShowAtTurn(done, whyNot) && goOn;
  }
  return goOn;
}

void PushPhase::ShowPreviewed(const Completion& done) {
  if (done.verdict.state == PushState::AlreadyPushed) {
    Log(Utf8ToText("【") + Text(state_.pushList.At(done.entry)) + Utf8ToText("】今日已推送成功,无需重复提交"),
        LogKind::Skipped);
  }
  Announce(done.entry, done.verdict);
  ++state_.submittedCount;
  ShowCounters(lastRemain_);
}

bool PushPhase::ShowAtTurn(const Completion& done, const std::string& whyNot) {
  const UrlVerdict& verdict = done.verdict;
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
  bool goOn = true;
  if (verdict.state == PushState::Pushed) {
    ++state_.successCount;
    // A success the log could not keep would be pushed again tomorrow, so
    // the phase stops instead of going on.
    if (!done.recorded) {
      NoteRecordFailure(whyNot);
      NameUnrecorded(done.entry);
      goOn = false;
    } else {
      Announce(done.entry, verdict);
      Log(Utf8ToText("推送【") + Text(state_.pushList.At(done.entry)) + Utf8ToText("】成功"), LogKind::Success);
    }
  } else {
    Announce(done.entry, verdict);
    goOn = ShowFailure(Text(state_.pushList.At(done.entry)), verdict);
  }
  ShowCounters(lastRemain_);
  return goOn;
}

bool PushPhase::ShowFailure(const Text& url, const UrlVerdict& verdict) {
  // The system's words for every URL not pushed; its kind tells a URL
  // pushed earlier today from a push that failed.
  const LogKind kind = LogKindOf(verdict.state);
  Log(Utf8ToText("推送【") + url + Utf8ToText("】失败"), kind);
  Log(Utf8ToText("原因：") + verdict.reason, kind);
  // Each stop is said once: the URLs of a batch share the reply.
  if (verdict.kind == FailureKind::TokenOrSite) {
    if (!tokenRefused_) {
      Log(Utf8ToText("推送已停止：推送接口回复【") + verdict.reason + Utf8ToText("】，其余URL的推送都会得到同样的回复。") +
              Utf8ToText(SettingToCheck(FailureKind::TokenOrSite)),
          LogKind::Failure);
    }
    tokenRefused_ = true;
    return false;
  }
  if (verdict.kind == FailureKind::Network && verdict.reason == WithoutToken(kTimedOutError, token_)) {
    if (!interfaceSilent_) {
      const int seconds = PushDeadlineMs(options_.pushTimeoutSeconds, kPushDeadlineMs) / 1000;
      Log(Utf8ToText("推送已停止：推送接口" + std::to_string(seconds) + "秒内没有回复（请求超时），其余URL不再推送，请稍后再试"),
          LogKind::Failure);
    }
    interfaceSilent_ = true;
    return false;
  }
  return true;
}

void PushPhase::Announce(std::size_t entry, const UrlVerdict& verdict) {
  PushOutcome outcome;
  outcome.url = state_.pushList.At(entry);
  outcome.state = verdict.state;
  outcome.kind = verdict.kind;
  outcome.reason = verdict.reason;
  outcome.level = records_.OfEntry(entry).level;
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
