/*
 * Runs the IndexNow submission of one task over pushList. Run parses the site, and Gather keeps
 * the entries on the key's host and under the key file's folder that today's daily log and the
 * SkipDays history do not already hold. After the key file matches, SubmitAll cuts those into
 * bodies and Submit sends each with its retries. Every outcome goes through Account into the
 * shared TaskAccounts step, which calls back Record (the daily log) and Show (events, totals_,
 * recordFailed_). todayLog_ and totals_ are shared by all these steps and are refreshed or reset
 * at the start of each run.
 */
#include "engine/indexnow_phase.h"

#include <algorithm>
#include <chrono>
#include <ctime>

#include "app/activity_log.h"
#include "app/app_state.h"
#include "app/push_history.h"
#include "base/bytes.h"
#include "base/encoding.h"
#include "engine/push_client.h"
#include "engine/url_decision.h"
#include "http/site_url.h"
#include "http/transfer_scope.h"

namespace qc {
namespace {

// A wait longer than this (a Retry-After of an hour, say) is not waited
// for: the request fails with its reason and a later run sends the URLs.
constexpr long long kLongestRetryWaitSeconds = 300;

// A URL the protocol does not take, and why.
UrlVerdict NotTaken(Text reason) {
  // Only the reason is set; the state keeps UrlVerdict's default.
  UrlVerdict verdict;
  verdict.reason = std::move(reason);
  return verdict;
}

}  // namespace

IndexNowPhase::IndexNowPhase(AppState& state, UrlRecords& records, TaskAccounts& accounts, const Ports& ports,
                             const TaskOptions& options, const std::atomic<bool>& endPushes,
                             const std::atomic<bool>& abandoned, const std::atomic<bool>& stopNow,
                             const WakeEvent& wake)
    : state_(state),
      records_(records),
      accounts_(accounts),
      ports_(ports),
      options_(options),
      endPushes_(endPushes),
      abandoned_(abandoned),
      stopNow_(stopNow),
      wake_(wake) {
  // Every Account call below reaches Record and Show through these callbacks, which capture this,
  // so the daily log and the shown outcomes stay with this phase.
  accounts_.Serve(
      PushTarget::IndexNow,
      [this](const std::vector<std::string>& entries, std::string& whyNot) { return Record(entries, whyNot); },
      [this](std::span<Completion> group, const std::string& whyNot) { return Show(group, whyNot); });
}

// A phase on its own builds its Own records and accounting over state.pushList, then delegates.
IndexNowPhase::IndexNowPhase(AppState& state, const Ports& ports, const TaskOptions& options,
                             const std::atomic<bool>& endPushes, const std::atomic<bool>& abandoned,
                             const std::atomic<bool>& stopNow, const WakeEvent& wake)
    : IndexNowPhase(state, std::make_unique<Own>(state.pushList), ports, options, endPushes, abandoned, stopNow,
                    wake) {}

IndexNowPhase::IndexNowPhase(AppState& state, std::unique_ptr<Own> own, const Ports& ports,
                             const TaskOptions& options, const std::atomic<bool>& endPushes,
                             const std::atomic<bool>& abandoned, const std::atomic<bool>& stopNow,
                             const WakeEvent& wake)
    : IndexNowPhase(state, own->records, own->accounts, ports, options, endPushes, abandoned, stopNow, wake) {
  // The references bound from *own stay valid after this move, because moving a unique_ptr does
  // not move the object it points to.
  own_ = std::move(own);
}

IndexNowPhase::~IndexNowPhase() = default;

void IndexNowPhase::Log(std::string_view message, LogKind kind) {
  AppendLog(ports_.events, ports_.clock, message, kind);
}

void IndexNowPhase::Run(const IndexNowValues& values, const Text& site, int skipDays) {
  // For the length of Run, the requests made here are tied to abandoned_.
  const TransferScope requests([this] { return abandoned_.load(); });
  // Totals are reset here, so the summary line counts this run only.
  totals_ = {};
  const auto siteParts = ParseSiteAddress(site);
  // An address that does not parse ends the phase with no log line and nothing accounted.
  if (!siteParts) return;
  const Text keyLocation = IndexNowKeyLocation(values, site);
  std::vector<std::size_t> entries;
  std::vector<std::string> sent;
  Gather(siteParts->host, IndexNowKeyFolder(keyLocation), skipDays, entries, sent);
  // The key file is fetched only when there is something to send, so a run with nothing new makes
  // no request.
  if (entries.empty()) {
    Log(Utf8ToText("IndexNow：没有需要提交的URL"));
    return;
  }
  const KeyFileCheck check = CheckKeyFile(keyLocation, values.key, kPushDeadlineMs);
  if (!check.matches) {
    Log(check.problem, LogKind::Failure);
    // On a key mismatch, every gathered entry is failed and none is sent.
    Account(entries, TargetState::Failed, Utf8ToText("IndexNow密钥文件不符"));
  } else {
    SubmitAll(values, siteParts->host, keyLocation, entries, sent);
  }
  // The summary's kind is Warning when anything failed, else Success when anything was accepted,
  // else Info.
  Log(Utf8ToText("IndexNow：请求" + std::to_string(totals_.requests) + "次，成功" + std::to_string(totals_.accepted) +
                 "条，失败" + std::to_string(totals_.failed) + "条，今日已提交" + std::to_string(totals_.skipped) + "条"),
      totals_.failed > 0 ? LogKind::Warning : (totals_.accepted > 0 ? LogKind::Success : LogKind::Info));
}

std::string IndexNowPhase::DailyLogProblem(std::string& path) {
  RefreshDailyLog(todayLog_, state_.runDirectory, ports_.clock, kIndexNowTarget);
  path = todayLog_.Path();
  return todayLog_.ReadProblem();
}

void IndexNowPhase::SubmitAll(const IndexNowValues& values, const Text& host, const Text& keyLocation,
                              const std::vector<std::size_t>& entries, const std::vector<std::string>& sent) {
  const Text endpoint = IndexNowEndpoint(values);
  // A limit option of 0 becomes 1, and one of 20000 becomes 10000.
  const std::size_t limit = std::clamp<std::size_t>(options_.indexNowBatchLimit, 1, kIndexNowBatchLimit);
  const std::vector<std::string> bodies = IndexNowBodies(host, values.key, keyLocation, sent, limit);
  for (std::size_t i = 0; i < bodies.size() && !endPushes_.load(); ++i) {
    // entries and sent are parallel, so bodies[i] holds entries i*limit onward. With 25 entries
    // and a limit of 10, body 2 covers entries 20 to 24, since min(10, 5) is 5.
    const std::size_t done = i * limit;
    const std::span<const std::size_t> part(entries.data() + done, std::min(limit, entries.size() - done));
    const IndexNowReply reply = Submit(endpoint, bodies[i]);
    // A false return means an accepted request could not be recorded, so nothing more is sent.
    if (!AccountRequest(part, reply)) return;
    const std::size_t left = entries.size() - done - part.size();
    // The loop goes on unless the last reply was 429 with entries still left.
    if (ReadIndexNowReply(reply) != IndexNowAnswer::TooManyRequests || left == 0) continue;
    // The endpoint wants fewer requests: asking with the next body at once
    // would only be refused again. What is left goes out in the next run.
    Log(Utf8ToText("IndexNow：接口仍回复请求过多，本次停止提交，其余" + std::to_string(left) + "条留待下次运行"));
    Account(std::span<const std::size_t>(entries).subspan(done + part.size()), TargetState::Failed,
            Utf8ToText("IndexNow 429: too many requests，留待下次运行"));
    return;
  }
}

void IndexNowPhase::Gather(const Text& host, std::string_view folder, int skipDays, std::vector<std::size_t>& entries,
                           std::vector<std::string>& sent) {
  // The log is refreshed before any decision, so the decisions see today's file.
  RefreshDailyLog(todayLog_, state_.runDirectory, ports_.clock, kIndexNowTarget);
  PushHistory history;
  // The history is read only when skipDays is positive; otherwise only today's log counts.
  if (skipDays > 0) history.Load(state_.runDirectory, ports_.clock.Now(), skipDays, kIndexNowTarget);
  std::vector<std::size_t> recent;
  std::vector<Completion> elsewhere;  // URLs the protocol does not take
  const std::size_t count = state_.pushList.Count();
  // pushList entries are numbered from 1.
  for (std::size_t i = 1; i <= count; ++i) {
    const Text url(state_.pushList.At(i));
    std::string escaped = IndexNowUrl(url);
    // The escaped form is parsed, so the host and folder tests see the same URL that is sent.
    const auto parts = ParseAbsoluteUrl(escaped);
    TargetRecord& record = records_.OfEntry(i).at(PushTarget::IndexNow);
    // The protocol takes only URLs of the host the key belongs to, and of
    // the key file's folder.
    if (!parts || !EqualsIgnoringAsciiCase(parts->host, host)) {
      elsewhere.emplace_back(i, NotTaken(Utf8ToText("IndexNow：不属于本站主机")));
    } else if (!IndexNowUrlInFolder(escaped, folder)) {
      elsewhere.emplace_back(i, NotTaken(Utf8ToText("IndexNow：不在密钥文件所在目录" + std::string(folder) + "下")));
    } else {
      record.decision = DecideUrl({url}, {&todayLog_, &history}, {});
      record.stage = TargetStage::Decided;
      // Every decision other than Send is reported as already submitted.
      if (record.decision != UrlDecision::Send) {
        recent.push_back(i);
        continue;
      }
      entries.push_back(i);
      sent.push_back(std::move(escaped));
    }
  }
  accounts_.Account(PushTarget::IndexNow, elsewhere);
  if (recent.empty()) return;
  Account(recent, TargetState::AlreadySubmitted, {});
  Log(Utf8ToText("IndexNow：" + std::to_string(recent.size()) + "条URL已提交成功,无需重复提交"), LogKind::Skipped);
}

IndexNowReply IndexNowPhase::Submit(const Text& endpoint, const std::string& body) {
  bool retriedTrouble = false;
  // tries counts this body's requests. retriedTrouble lasts for the whole body, so one retry after
  // a server error or no reply is allowed, whatever 429s came before it.
  for (int tries = 1;; ++tries) {
    ++totals_.requests;
    IndexNowReply reply = PostIndexNow(endpoint, body, options_.pushTimeoutSeconds, kPushDeadlineMs);
    const std::optional<long long> wait = RetryWait(reply, tries, retriedTrouble);
    // The loop ends when no retry is due or a stop cut the wait short; the last reply is returned
    // either way.
    if (!wait || !Wait(*wait, reply)) return reply;
  }
}

std::optional<long long> IndexNowPhase::RetryWait(const IndexNowReply& reply, int tries, bool& retriedTrouble) const {
  switch (ReadIndexNowReply(reply)) {
    case IndexNowAnswer::Accepted:
    case IndexNowAnswer::Failed:
      return std::nullopt;
    case IndexNowAnswer::TooManyRequests: {
      // With indexNowTriesOn429 set to 3, the first and second 429 are waited out and the third
      // reply is returned.
      if (tries >= options_.indexNowTriesOn429) return std::nullopt;
      // Without a usable Retry-After: 1, 2, 4... seconds.
      const long long wait =
          RetryAfterSeconds(reply.retryAfter, std::time(nullptr)).value_or(1LL << std::min(tries - 1, 10));
      if (wait > kLongestRetryWaitSeconds) return std::nullopt;
      return wait;
    }
    case IndexNowAnswer::ServerTrouble:
      // A server error or no reply is asked again once only, after one second.
      if (retriedTrouble) return std::nullopt;
      retriedTrouble = true;
      return 1;
  }
  // Reached only for a value outside the enum.
  return std::nullopt;
}

bool IndexNowPhase::Wait(long long seconds, const IndexNowReply& reply) {
  const std::string why = ReadIndexNowReply(reply) == IndexNowAnswer::TooManyRequests ? "接口回复请求过多（429）"
                          : reply.status == 0                                      ? "接口无应答"
                                                                                   : "接口出错";
  Log(Utf8ToText("IndexNow：" + why + "，等待" + std::to_string(seconds) + "秒后再次提交（停止任务即不再等待）"));
  // indexNowSecondMs is the length of a second, so 1000 gives real seconds.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(seconds * options_.indexNowSecondMs);
  // A raised endPushes_ or stopNow_ ends the wait early, and the phase then does not ask again.
  const bool stopped = wake_.WaitUntil(until, [this] { return endPushes_.load() || stopNow_.load(); });
  if (stopped) Log(Utf8ToText("IndexNow：任务已停止，不再等待"));
  return !stopped;
}

bool IndexNowPhase::AccountRequest(std::span<const std::size_t> entries, const IndexNowReply& reply) {
  const std::string submitted = "IndexNow：提交" + std::to_string(entries.size()) + "条，";
  if (ReadIndexNowReply(reply) != IndexNowAnswer::Accepted) {
    const Text reason = IndexNowFailureReason(reply);
    Log(Utf8ToText(submitted + "失败（") + reason + Utf8ToText("）"), LogKind::Failure);
    // A refused request still returns true: the next body is sent.
    Account(entries, TargetState::Failed, reason);
    return true;
  }
  // On disk before it is shown, as Baidu's successes are.
  if (!Account(entries, TargetState::Accepted, {})) return false;
  Log(Utf8ToText(submitted + "成功"), LogKind::Success);
  return true;
}

bool IndexNowPhase::Account(std::span<const std::size_t> entries, TargetState state, const Text& reason) {
  std::vector<Completion> group;
  group.reserve(entries.size());
  // Show maps these PushStates back to the same TargetStates.
  const PushState pushState = state == TargetState::Accepted          ? PushState::Pushed
                              : state == TargetState::AlreadySubmitted ? PushState::AlreadyPushed
                                                                       : PushState::Failed;
  UrlVerdict verdict;
  verdict.state = pushState;
  verdict.reason = reason;
  for (const std::size_t entry : entries) group.emplace_back(entry, verdict);
  return accounts_.Account(PushTarget::IndexNow, group);
}

bool IndexNowPhase::Record(const std::vector<std::string>& entries, std::string& whyNot) {
  // whyNot carries the write error to Show's log line when the daily log cannot be written.
  return RecordDailyLogEntries(todayLog_, state_.runDirectory, ports_.clock, kIndexNowTarget, entries, &whyNot);
}

bool IndexNowPhase::Show(std::span<Completion> group, const std::string& whyNot) {
  std::size_t unrecorded = 0;
  for (const Completion& done : group) {
    const PushState state = done.verdict.state;
    const TargetState shown = state == PushState::Pushed          ? TargetState::Accepted
                              : state == PushState::AlreadyPushed ? TargetState::AlreadySubmitted
                                                                  : TargetState::Failed;
    ports_.events.OnTargetOutcome({Text(kIndexNowTarget), Text(state_.pushList.At(done.entry)), shown,
                                   shown == TargetState::Failed ? done.verdict.reason : Text()});
    if (shown == TargetState::Accepted) ++totals_.accepted;
    if (shown == TargetState::Failed) ++totals_.failed;
    if (shown == TargetState::AlreadySubmitted) ++totals_.skipped;
    // An accepted entry that was not recorded has been counted by the endpoint but is missing from
    // the daily log.
    if (shown == TargetState::Accepted && !done.recorded) ++unrecorded;
  }
  if (unrecorded == 0) return true;
  // The flag is atomic because other threads read it through RecordFailed.
  recordFailed_.store(true);
  Log(Utf8ToText("推送成功日志【" + todayLog_.Path() + "】写入失败：" + whyNot + "；IndexNow已接收" +
                 std::to_string(unrecorded) + "条但未记录，提交已停止"),
      LogKind::Failure);
  // The false goes back through the accounting step, and the phase stops submitting.
  return false;
}

}  // namespace qc
