/*
 * Pushes a group of URLs as one newline-joined request and turns the single reply into one verdict
 * per URL. A reply that cannot be read fails every URL with the same kind, reason and remaining
 * quota. A readable reply marks the URLs it lists as rejected. If its success count matches the
 * rest, they are all pushed; if not, each is sent again alone, until a reply says over quota or
 * `stopped` answers true.
 */
#include "engine/batch_push.h"

#include <algorithm>
#include <string>
#include <unordered_set>

#include "base/encoding.h"
#include "engine/push_client.h"

namespace qc {
namespace {

// The interface names the rejected URLs as they were sent.
std::unordered_set<std::string> Listed(const std::vector<Text>& urls) {
  std::unordered_set<std::string> listed;
  // Compared as UTF-8 strings, the form in which each URL was sent.
  for (const Text& url : urls) listed.insert(TextToUtf8(url));
  return listed;
}

}  // namespace

std::vector<UrlVerdict> PushBatch(const std::vector<Text>& urls, const PushSender& send, std::string_view token,
                                  bool& overQuota, const std::function<bool()>& stopped) {
  // One default verdict per URL; an empty list returns with no request.
  std::vector<UrlVerdict> verdicts(urls.size());
  if (urls.empty()) return verdicts;
  Text body;
  for (const Text& url : urls) {
    if (!body.empty()) body += '\n';
    body += url;
  }
  const PushResult reply = send(body);
  const FailureKind kind = FailureKindOf(reply);
  // Readable means a 2xx status, no error message and a success count.
  const bool readable = reply.status >= 200 && reply.status <= 299 && reply.message.empty() && !reply.success.empty();
  if (!readable) {
    // Only raised here, never cleared, so an earlier over-quota stays.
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
      // A URL in both lists is reported as not_same_site.
      verdict.reason = notSameSite.contains(wire) ? "not_same_site" : "not_valid";
      continue;
    }
    accepted.push_back(i);
  }
  // The count arrives as text, e.g. 10 URLs with 2 rejected need a success of "8".
  if (reply.success == std::to_string(accepted.size())) {
    for (std::size_t i : accepted) verdicts[i].state = PushState::Pushed;
    return verdicts;
  }

  // The count does not match the URLs left: which of them the interface
  // took is unknown, so each is asked about on its own.
  for (std::size_t i : accepted) {
    // The reply just heard: the interface takes nothing more today.
    if (overQuota) {
      verdicts[i] = OverQuotaVerdict();
    } else if (stopped && stopped()) {
      verdicts[i] = StoppedVerdict();
    } else {
      verdicts[i] = JudgeSinglePush(send(urls[i]), token);
      // Reached only while overQuota is false, so it becomes true at the first over-quota reply
      // and every URL after it is not sent.
      overQuota = verdicts[i].kind == FailureKind::OverQuota;
    }
  }
  return verdicts;
}

}  // namespace qc
