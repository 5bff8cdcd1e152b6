#include "engine/batch_push.h"

#include <algorithm>
#include <string>
#include <unordered_set>

#include "app/activity_log.h"
#include "app/app_state.h"
#include "app/success_log.h"
#include "base/encoding.h"
#include "engine/crawl_task.h"
#include "engine/push_client.h"

namespace qc {
namespace {

// The interface names the rejected URLs as they were sent.
std::unordered_set<std::string> Listed(const std::vector<Text>& urls) {
  std::unordered_set<std::string> listed;
  for (const Text& url : urls) listed.insert(TextToUtf8(url));
  return listed;
}

}  // namespace

std::vector<UrlVerdict> PushBatch(const std::vector<Text>& urls, const PushSender& send, std::string_view token,
                                  bool& overQuota, const std::function<bool()>& stopped) {
  std::vector<UrlVerdict> verdicts(urls.size());
  if (urls.empty()) return verdicts;
  Text body;
  for (const Text& url : urls) {
    if (!body.empty()) body += '\n';
    body += url;
  }
  const PushResult reply = send(body);
  const FailureKind kind = FailureKindOf(reply);
  const bool readable = reply.status >= 200 && reply.status <= 299 && reply.message.empty() && !reply.success.empty();
  if (!readable) {
    overQuota = overQuota || kind == FailureKind::OverQuota;
    const Text reason = FailureReason(reply, token);
    for (UrlVerdict& verdict : verdicts) {
      verdict.kind = kind;
      verdict.reason = reason;
      verdict.remain = reply.remain;
    }
    return verdicts;
  }

  const std::unordered_set<std::string> notSameSite = Listed(reply.notSameSiteUrls);
  const std::unordered_set<std::string> notValid = Listed(reply.notValidUrls);
  std::vector<std::size_t> accepted;
  for (std::size_t i = 0; i < urls.size(); ++i) {
    UrlVerdict& verdict = verdicts[i];
    verdict.remain = reply.remain;
    const std::string wire = TextToUtf8(urls[i]);
    if (notSameSite.contains(wire) || notValid.contains(wire)) {
      verdict.kind = FailureKind::Rejected;
      verdict.reason = notSameSite.contains(wire) ? "not_same_site" : "not_valid";
      continue;
    }
    accepted.push_back(i);
  }
  if (reply.success == std::to_string(accepted.size())) {
    for (std::size_t i : accepted) verdicts[i].state = PushState::Pushed;
    return verdicts;
  }

  // The count does not match the URLs left: which of them the interface
  // took is unknown, so each is asked about on its own.
  for (std::size_t i : accepted) {
    if (overQuota) {
      verdicts[i] = OverQuotaVerdict();
    } else if (stopped && stopped()) {
      verdicts[i] = StoppedVerdict();
    } else {
      const PushResult single = send(urls[i]);
      verdicts[i] = JudgeSinglePush(single, token);
      overQuota = IsOverQuota(single);
    }
  }
  return verdicts;
}

// The push phase in batches: the URLs of pushList in order, those in
// today's success log left out of the batch, each batch's URLs then
// accounted for one by one in the order of the list, with the lines and
// counters of the one-at-a-time phase. Kept here, beside the batch itself,
// so that PushPhase only chooses between the two ways.
void CrawlTask::PushInBatches(const std::function<PushResult(std::string_view urls)>& send, const Text& token) {
  bool overQuota = false;
  const std::size_t limit = std::clamp<std::size_t>(options_.batchLimit, 1, kBatchLimit);
  const std::size_t count = state_.pushList.Count();
  for (std::size_t first = 1; first <= count && !endPushes_.load();) {
    std::vector<Text> range;
    std::vector<bool> skipped;
    std::vector<Text> batch;
    RefreshTodaySuccessLog(state_, ports_.clock);
    for (; first <= count && batch.size() < limit; ++first) {
      const Text& url = state_.pushList.At(first);
      range.push_back(url);
      skipped.push_back(state_.todaySuccessLog.Contains(url));
      if (!skipped.back()) batch.push_back(url);
    }
    std::vector<UrlVerdict> verdicts;
    if (overQuota) {
      verdicts.assign(batch.size(), OverQuotaVerdict());
    } else {
      verdicts = PushBatch(batch, send, token, overQuota, [this] { return endPushes_.load(); });
    }
    // The batch's successes reach the daily log in one append and one sync,
    // before any of their lines; should that fail, each URL tries on its own
    // below and the first that cannot be recorded stops the phase.
    std::vector<std::string> entries;
    for (std::size_t i = 0, next = 0; i < range.size(); ++i) {
      if (!skipped[i] && verdicts[next++].state == PushState::Pushed) entries.push_back(">" + range[i] + "<");
    }
    const bool recorded = !entries.empty() && RecordPushSuccesses(state_, ports_.clock, entries);
    // Every URL sent is accounted for, even when the phase is to end: a
    // confirmed push must reach the success log.
    std::size_t next = 0;
    for (std::size_t i = 0; i < range.size(); ++i) {
      Log(Utf8ToText("开始推送【") + range[i] + Utf8ToText("】"));
      UrlVerdict verdict;
      if (skipped[i]) {
        Log(Utf8ToText("【") + range[i] + Utf8ToText("】今日已推送成功,无需重复提交"));
        verdict = AlreadyPushedVerdict();
      } else {
        verdict = std::move(verdicts[next++]);
        if (verdict.kind == FailureKind::Stopped) return;
      }
      if (!AccountPush(range[i], verdict, recorded)) return;
    }
  }
}

}  // namespace qc
