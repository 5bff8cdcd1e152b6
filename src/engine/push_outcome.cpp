/*
 * Turns a push reply into the verdict on one URL. FailureKindOf sorts a reply that is no success
 * into a kind by a fixed order of checks. FailureReason picks the words for that kind, and
 * WithoutToken and OneShortLine then make them fit for a log line. JudgeSinglePush ties these
 * together. Fixed verdicts for URLs never sent sit beside them, with the mapping of each state to
 * failure counting, log kind and report name.
 */
#include "engine/push_outcome.h"

#include <string>

#include "base/bytes.h"
#include "base/encoding.h"
#include "base/text_search.h"
#include "base/url_codec.h"
#include "engine/push_client.h"

namespace qc {
namespace {

// Every occurrence of `what` replaced by `with`.
void ReplaceAll(Text& text, std::string_view what, std::string_view with) {
  if (what.empty()) return;
  // The search resumes past the inserted text, so a `with` holding `what` is never replaced again.
  // Example: "abab" with "ab"→"***" gives "***ab", then the next search starts at 3 and gives
  // "******".
  for (std::size_t at = text.find(what); at != Text::npos; at = text.find(what, at + with.size())) {
    text.replace(at, what.size(), with);
  }
}

// A reason is one line of the log: a server that answers with pages of
// text in its message gets its first 200 bytes (whole characters), on one
// line.
Text OneShortLine(Text text) {
  constexpr std::size_t kLongest = 200;
  std::size_t end = 0;
  while (end < text.size()) {
    // Steps by the width GbkCharWidth reports at each position and stops before a step would pass
    // 200 bytes, so no character is split at the cut.
    const std::size_t width = GbkCharWidth(text, end);
    if (end + width > kLongest) break;
    end += width;
  }
  // The "..." is added only when something was cut, so a cut result can reach 203 bytes.
  if (end < text.size()) text = text.substr(0, end) + "...";
  for (char& c : text) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return text;
}

bool IsTokenOrSiteError(const PushResult& result) {
  // HTTP 401 alone is enough, whatever the message says.
  return result.status == 401 || ContainsText(result.message, "token is not valid") ||
         ContainsText(result.message, "site error") || ContainsText(result.message, "site init fail");
}

}  // namespace

Text WithoutToken(std::string_view text, std::string_view token) {
  Text clean(text);
  if (token.empty()) return clean;
  const std::string utf8 = TextToUtf8(token);
  // Every byte outside the unreserved set is percent-escaped, as the token would stand in a query.
  const std::string escaped = PercentEscapeWhere(utf8, [](unsigned char byte) { return !IsUnreservedUrlByte(byte); });
  // Longest first: the escaped form may contain the plain one.
  ReplaceAll(clean, escaped, "***");
  // The lowercased escape covers lowercase hex digits.
  ReplaceAll(clean, ToLowerAscii(escaped), "***");
  ReplaceAll(clean, utf8, "***");
  // The token in the text's own encoding goes last, after its UTF-8 form.
  ReplaceAll(clean, token, "***");
  return clean;
}

FailureKind FailureKindOf(const PushResult& result) {
  // Order decides ties: status 0 means no reply at all. Quota and token checks come before the
  // plain message test, and any message beats the status check, so a 500 with a message is
  // Refused.
  if (result.status == 0) return FailureKind::Network;
  if (IsOverQuota(result)) return FailureKind::OverQuota;
  if (IsTokenOrSiteError(result)) return FailureKind::TokenOrSite;
  if (!result.message.empty()) return FailureKind::Refused;
  if (result.status < 200 || result.status > 299) return FailureKind::HttpStatus;
  // A 2xx reply with no success field reads as not the interface's JSON.
  if (result.success.empty()) return FailureKind::BadReply;
  if (!result.notSameSiteUrls.empty() || !result.notValidUrls.empty()) return FailureKind::Rejected;
  return FailureKind::Unconfirmed;
}

Text FailureReason(const PushResult& result, std::string_view token) {
  Text reason;
  switch (FailureKindOf(result)) {
    case FailureKind::Network:
      reason = result.error.empty() ? Utf8ToText("没有回复") : result.error;
      break;
    case FailureKind::OverQuota:
    case FailureKind::TokenOrSite:
    case FailureKind::Refused:
      // A matched kind without a message, such as a bare 401, reads "HTTP 401".
      reason = result.message.empty() ? "HTTP " + std::to_string(result.status) : result.message;
      break;
    case FailureKind::HttpStatus:
      reason = "HTTP " + std::to_string(result.status);
      break;
    case FailureKind::BadReply:
      reason = "HTTP " + std::to_string(result.status) + Utf8ToText("，回复不是推送接口的JSON");
      break;
    case FailureKind::Rejected:
      // When both lists are filled, not_same_site is named.
      reason = !result.notSameSiteUrls.empty() ? "not_same_site" : "not_valid";
      break;
    default:
      // Only Unconfirmed reaches here: the raw success field is shown.
      reason = "success=" + result.success;
      break;
  }
  // The token goes before the cut: a cut token would no longer be found.
  return OneShortLine(WithoutToken(reason, token));
}

UrlVerdict JudgeSinglePush(const PushResult& result, std::string_view token) {
  UrlVerdict verdict;
  // The remaining quota is kept for failures too, so the caller's quota display follows every
  // reply.
  verdict.remain = result.remain;
  // Only the exact string "1" counts as pushed; any other value goes on to be judged as a failure.
  if (result.success == "1") {
    verdict.state = PushState::Pushed;
    return verdict;
  }
  verdict.kind = FailureKindOf(result);
  verdict.reason = FailureReason(result, token);
  return verdict;
}

namespace {

UrlVerdict NotSent(PushState state, FailureKind kind, Text reason) {
  UrlVerdict verdict;
  verdict.state = state;
  verdict.kind = kind;
  verdict.reason = std::move(reason);
  return verdict;
}

}  // namespace

UrlVerdict AlreadyPushedVerdict() {
  return NotSent(PushState::AlreadyPushed, FailureKind::AlreadyPushed, Utf8ToText("今日已推送成功"));
}
UrlVerdict OverQuotaVerdict() { return NotSent(PushState::NotSent, FailureKind::OverQuota, Text("over quota")); }
UrlVerdict StoppedVerdict() {
  return NotSent(PushState::NotSent, FailureKind::Stopped, Utf8ToText("推送已停止，未发送"));
}
UrlVerdict WouldPushVerdict() { return NotSent(PushState::WouldPush, FailureKind::None, Text()); }
UrlVerdict UnrecordedVerdict(std::string_view whyNot) {
  return NotSent(PushState::Unrecorded, FailureKind::NotRecorded, Utf8ToText("已推送成功但未记录：" + std::string(whyNot)));
}

// Failed, AlreadyPushed, NotSent and Unrecorded all count as failures.
bool IsFailure(PushState state) { return state != PushState::Pushed && state != PushState::WouldPush; }

LogKind LogKindOf(PushState state) {
  switch (state) {
    case PushState::Pushed: return LogKind::Success;
    case PushState::AlreadyPushed: return LogKind::Skipped;
    case PushState::NotSent: return LogKind::Warning;
    case PushState::WouldPush: return LogKind::Info;
    case PushState::Failed:
    case PushState::Unrecorded: return LogKind::Failure;
  }
  // Reached only by a value outside the enumerators, which is logged as a failure.
  return LogKind::Failure;
}

std::string_view PushStateName(PushState state) {
  switch (state) {
    case PushState::Pushed: return "pushed";
    case PushState::Failed: return "failed";
    case PushState::AlreadyPushed: return "already_pushed";
    case PushState::NotSent: return "not_sent";
    case PushState::WouldPush: return "would_push";
    case PushState::Unrecorded: return "unrecorded";
  }
  // As in LogKindOf, a value outside the enumerators falls back to "failed".
  return "failed";
}

}  // namespace qc
