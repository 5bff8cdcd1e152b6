#include "engine/indexnow_phase.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <thread>

#include "app/activity_log.h"
#include "app/app_state.h"
#include "app/push_history.h"
#include "base/bytes.h"
#include "base/encoding.h"
#include "engine/push_client.h"
#include "http/site_url.h"
#include "http/transfer_scope.h"

namespace qc {
namespace {

// A wait longer than this (a Retry-After of an hour, say) is not waited
// for: the request fails with its reason and a later run sends the URLs.
constexpr long long kLongestRetryWaitSeconds = 300;

}  // namespace

IndexNowPhase::IndexNowPhase(AppState& state, const Ports& ports, const TaskOptions& options,
                             const std::atomic<bool>& endPushes, const std::atomic<bool>& abandoned)
    : state_(state), ports_(ports), options_(options), endPushes_(endPushes), abandoned_(abandoned) {}

void IndexNowPhase::Log(std::string_view message, LogKind kind) {
  AppendLog(ports_.events, ports_.clock, message, kind);
}

void IndexNowPhase::Run(const IndexNowValues& values, const Text& site, int skipDays) {
  const TransferScope requests([this] { return abandoned_.load(); });
  totals_ = {};
  const auto siteParts = ParseSiteAddress(site);
  if (!siteParts) return;
  std::vector<Text> urls;
  std::vector<std::string> sent;
  Gather(siteParts->host, skipDays, urls, sent);
  if (urls.empty()) {
    Log(Utf8ToText("IndexNow：没有需要提交的URL"));
    return;
  }
  const Text keyLocation = IndexNowKeyLocation(values, site);
  const KeyFileCheck check = CheckKeyFile(keyLocation, values.key, kPushDeadlineMs);
  if (!check.matches) {
    Log(check.problem, LogKind::Failure);
    Announce(urls, TargetState::Failed, Utf8ToText("IndexNow密钥文件不符"));
    totals_.failed += urls.size();
  } else {
    const Text endpoint = IndexNowEndpoint(values);
    const std::size_t limit = std::clamp<std::size_t>(options_.indexNowBatchLimit, 1, kIndexNowBatchLimit);
    const std::vector<std::string> bodies = IndexNowBodies(siteParts->host, values.key, keyLocation, sent, limit);
    for (std::size_t i = 0; i < bodies.size() && !endPushes_.load(); ++i) {
      const auto first = urls.begin() + static_cast<std::ptrdiff_t>(i * limit);
      const auto count = static_cast<std::ptrdiff_t>(std::min(limit, urls.size() - i * limit));
      const std::vector<Text> part(first, first + count);
      if (!Account(part, Submit(endpoint, bodies[i]))) break;
    }
  }
  Log(Utf8ToText("IndexNow：请求" + std::to_string(totals_.requests) + "次，成功" + std::to_string(totals_.accepted) +
                 "条，失败" + std::to_string(totals_.failed) + "条，今日已提交" + std::to_string(totals_.skipped) + "条"),
      totals_.failed > 0 ? LogKind::Warning : (totals_.accepted > 0 ? LogKind::Success : LogKind::Info));
}

void IndexNowPhase::Gather(const Text& host, int skipDays, std::vector<Text>& urls, std::vector<std::string>& sent) {
  RefreshDailyLog(todayLog_, state_.runDirectory, ports_.clock, kIndexNowTarget);
  PushHistory history;
  if (skipDays > 0) history.Load(state_.runDirectory, ports_.clock.Now(), skipDays, kIndexNowTarget);
  std::vector<Text> recent;
  const std::size_t count = state_.pushList.Count();
  for (std::size_t i = 1; i <= count; ++i) {
    const Text url(state_.pushList.At(i));
    std::string escaped = IndexNowUrl(url);
    const auto parts = ParseAbsoluteUrl(escaped);
    // The protocol takes only URLs of the host the key belongs to.
    if (!parts || !EqualsIgnoringAsciiCase(parts->host, host)) {
      Announce({url}, TargetState::Failed, Utf8ToText("IndexNow：不属于本站主机"));
      ++totals_.failed;
    } else if (todayLog_.Contains(url) || history.Contains(url)) {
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
  for (int tooMany = 1;; ) {
    ++totals_.requests;
    IndexNowReply reply = PostIndexNow(endpoint, body, options_.pushTimeoutSeconds, kPushDeadlineMs);
    long long wait = 0;
    switch (ReadIndexNowReply(reply)) {
      case IndexNowAnswer::Accepted:
      case IndexNowAnswer::Failed:
        return reply;
      case IndexNowAnswer::TooManyRequests: {
        if (tooMany++ >= options_.indexNowTriesOn429) return reply;
        // Without a usable Retry-After: 1, 2, 4... seconds.
        wait = RetryAfterSeconds(reply.retryAfter, std::time(nullptr)).value_or(1LL << std::min(tooMany - 2, 10));
        if (wait > kLongestRetryWaitSeconds) return reply;
        break;
      }
      case IndexNowAnswer::ServerTrouble:
        if (retriedTrouble) return reply;
        retriedTrouble = true;
        wait = 1;
        break;
    }
    if (!Wait(wait)) return reply;
  }
}

bool IndexNowPhase::Wait(long long seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(seconds * options_.indexNowSecondMs);
  // In short steps, so that a stop or closing is not held up by the wait.
  while (!endPushes_.load()) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= until) return true;
    const std::chrono::steady_clock::duration step = std::chrono::milliseconds(kCancelCheckMs);
    std::this_thread::sleep_for(std::min(until - now, step));
  }
  return false;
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
