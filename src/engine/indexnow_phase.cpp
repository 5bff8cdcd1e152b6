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

}  // namespace

IndexNowPhase::IndexNowPhase(AppState& state, const Ports& ports, const TaskOptions& options,
                             const std::atomic<bool>& endPushes, const std::atomic<bool>& abandoned,
                             const std::atomic<bool>& stopNow, const WakeEvent& wake)
    : state_(state),
      ports_(ports),
      options_(options),
      endPushes_(endPushes),
      abandoned_(abandoned),
      stopNow_(stopNow),
      wake_(wake) {}

void IndexNowPhase::Log(std::string_view message, LogKind kind) {
  AppendLog(ports_.events, ports_.clock, message, kind);
}

void IndexNowPhase::Run(const IndexNowValues& values, const Text& site, int skipDays) {
  const TransferScope requests([this] { return abandoned_.load(); });
  totals_ = {};
  const auto siteParts = ParseSiteAddress(site);
  if (!siteParts) return;
  const Text keyLocation = IndexNowKeyLocation(values, site);
  std::vector<Text> urls;
  std::vector<std::string> sent;
  Gather(siteParts->host, IndexNowKeyFolder(keyLocation), skipDays, urls, sent);
  if (urls.empty()) {
    Log(Utf8ToText("IndexNow：没有需要提交的URL"));
    return;
  }
  const KeyFileCheck check = CheckKeyFile(keyLocation, values.key, kPushDeadlineMs);
  if (!check.matches) {
    Log(check.problem, LogKind::Failure);
    Announce(urls, TargetState::Failed, Utf8ToText("IndexNow密钥文件不符"));
    totals_.failed += urls.size();
  } else {
    SubmitAll(values, siteParts->host, keyLocation, urls, sent);
  }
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
                              const std::vector<Text>& urls, const std::vector<std::string>& sent) {
  const Text endpoint = IndexNowEndpoint(values);
  const std::size_t limit = std::clamp<std::size_t>(options_.indexNowBatchLimit, 1, kIndexNowBatchLimit);
  const std::vector<std::string> bodies = IndexNowBodies(host, values.key, keyLocation, sent, limit);
  for (std::size_t i = 0; i < bodies.size() && !endPushes_.load(); ++i) {
    const std::size_t done = i * limit;
    const auto first = urls.begin() + static_cast<std::ptrdiff_t>(done);
    const auto count = static_cast<std::ptrdiff_t>(std::min(limit, urls.size() - done));
    const std::vector<Text> part(first, first + count);
    const IndexNowReply reply = Submit(endpoint, bodies[i]);
    if (!Account(part, reply)) return;
    const std::size_t left = urls.size() - done - part.size();
    if (ReadIndexNowReply(reply) != IndexNowAnswer::TooManyRequests || left == 0) continue;
    // The endpoint wants fewer requests: asking with the next body at once
    // would only be refused again. What is left goes out in the next run.
    Log(Utf8ToText("IndexNow：接口仍回复请求过多，本次停止提交，其余" + std::to_string(left) + "条留待下次运行"));
    Announce(std::vector<Text>(first + count, urls.end()), TargetState::Failed,
             Utf8ToText("IndexNow 429: too many requests，留待下次运行"));
    totals_.failed += left;
    return;
  }
}

void IndexNowPhase::Gather(const Text& host, std::string_view folder, int skipDays, std::vector<Text>& urls,
                           std::vector<std::string>& sent) {
  RefreshDailyLog(todayLog_, state_.runDirectory, ports_.clock, kIndexNowTarget);
  PushHistory history;
  if (skipDays > 0) history.Load(state_.runDirectory, ports_.clock.Now(), skipDays, kIndexNowTarget);
  std::vector<Text> recent;
  const std::size_t count = state_.pushList.Count();
  for (std::size_t i = 1; i <= count; ++i) {
    const Text url(state_.pushList.At(i));
    std::string escaped = IndexNowUrl(url);
    const auto parts = ParseAbsoluteUrl(escaped);
    // The protocol takes only URLs of the host the key belongs to, and of
    // the key file's folder.
    if (!parts || !EqualsIgnoringAsciiCase(parts->host, host)) {
      Announce({url}, TargetState::Failed, Utf8ToText("IndexNow：不属于本站主机"));
      ++totals_.failed;
    } else if (!IndexNowUrlInFolder(escaped, folder)) {
      Announce({url}, TargetState::Failed, Utf8ToText("IndexNow：不在密钥文件所在目录" + std::string(folder) + "下"));
      ++totals_.failed;
    } else if (DecideUrl({url}, {&todayLog_, &history}, {}) != UrlDecision::Send) {
      recent.push_back(url);
    } else {
      urls.push_back(url);
      sent.push_back(std::move(escaped));
    }
  }
  totals_.skipped = recent.size();
  if (recent.empty()) return;
  Announce(recent, TargetState::AlreadySubmitted, {});
  Log(Utf8ToText("IndexNow：" + std::to_string(recent.size()) + "条URL已提交成功,无需重复提交"), LogKind::Skipped);
}

IndexNowReply IndexNowPhase::Submit(const Text& endpoint, const std::string& body) {
  bool retriedTrouble = false;
  for (int tries = 1;; ++tries) {
    ++totals_.requests;
    IndexNowReply reply = PostIndexNow(endpoint, body, options_.pushTimeoutSeconds, kPushDeadlineMs);
    const std::optional<long long> wait = RetryWait(reply, tries, retriedTrouble);
    if (!wait || !Wait(*wait, reply)) return reply;
  }
}

std::optional<long long> IndexNowPhase::RetryWait(const IndexNowReply& reply, int tries, bool& retriedTrouble) const {
  switch (ReadIndexNowReply(reply)) {
    case IndexNowAnswer::Accepted:
    case IndexNowAnswer::Failed:
      return std::nullopt;
    case IndexNowAnswer::TooManyRequests: {
      if (tries >= options_.indexNowTriesOn429) return std::nullopt;
      // Without a usable Retry-After: 1, 2, 4... seconds.
      const long long wait =
          RetryAfterSeconds(reply.retryAfter, std::time(nullptr)).value_or(1LL << std::min(tries - 1, 10));
      if (wait > kLongestRetryWaitSeconds) return std::nullopt;
      return wait;
    }
    case IndexNowAnswer::ServerTrouble:
      if (retriedTrouble) return std::nullopt;
      retriedTrouble = true;
      return 1;
  }
  return std::nullopt;
}

bool IndexNowPhase::Wait(long long seconds, const IndexNowReply& reply) {
  const std::string why = ReadIndexNowReply(reply) == IndexNowAnswer::TooManyRequests ? "接口回复请求过多（429）"
                          : reply.status == 0                                      ? "接口无应答"
                                                                                   : "接口出错";
  Log(Utf8ToText("IndexNow：" + why + "，等待" + std::to_string(seconds) + "秒后再次提交（停止任务即不再等待）"));
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(seconds * options_.indexNowSecondMs);
  const bool stopped = wake_.WaitUntil(until, [this] { return endPushes_.load() || stopNow_.load(); });
  if (stopped) Log(Utf8ToText("IndexNow：任务已停止，不再等待"));
  return !stopped;
}

bool IndexNowPhase::Account(const std::vector<Text>& urls, const IndexNowReply& reply) {
  const std::string submitted = "IndexNow：提交" + std::to_string(urls.size()) + "条，";
  if (ReadIndexNowReply(reply) != IndexNowAnswer::Accepted) {
    const Text reason = IndexNowFailureReason(reply);
    Log(Utf8ToText(submitted + "失败（") + reason + Utf8ToText("）"), LogKind::Failure);
    Announce(urls, TargetState::Failed, reason);
    totals_.failed += urls.size();
    return true;
  }
  std::vector<std::string> entries;
  for (const Text& url : urls) entries.push_back(SuccessLogEntry(url));
  // On disk before it is shown, as Baidu's successes are.
  std::string whyNot;
  const bool recorded =
      RecordDailyLogEntries(todayLog_, state_.runDirectory, ports_.clock, kIndexNowTarget, entries, &whyNot);
  Announce(urls, TargetState::Accepted, {});
  totals_.accepted += urls.size();
  if (!recorded) {
    recordFailed_.store(true);
    Log(Utf8ToText("推送成功日志【" + todayLog_.Path() + "】写入失败：" + whyNot + "；IndexNow已接收" +
                   std::to_string(urls.size()) + "条但未记录，提交已停止"),
        LogKind::Failure);
    return false;
  }
  Log(Utf8ToText(submitted + "成功"), LogKind::Success);
  return true;
}

void IndexNowPhase::Announce(const std::vector<Text>& urls, TargetState state, const Text& reason) {
  for (const Text& url : urls) ports_.events.OnTargetOutcome({Text(kIndexNowTarget), url, state, reason});
}

}  // namespace qc
