// What became of one URL of the push phase, and why a push failed, in
// words a person reads in the log and a script reads in the report.
#pragma once

#include <string_view>

#include "app/task_events.h"
#include "base/text.h"

namespace qc {

struct PushResult;

enum class PushState {
  Pushed,         // the interface confirmed it
  Failed,         // sent, not confirmed
  AlreadyPushed,  // in today's success log: not sent, logged as failed
  NotSent,        // not sent: the quota was used up, or the phase was stopped
  WouldPush,      // a preview: would have been sent, was not
  Unrecorded,     // the interface confirmed it, the daily success log could not keep it
};

// Why a push failed; TokenOrSite failures mean no push of the run can succeed.
enum class FailureKind {
  None,
  AlreadyPushed,  // today's success log has it
  Rejected,       // listed in not_same_site or not_valid
  OverQuota,      // "over quota", now or earlier in the run
  TokenOrSite,    // "token is not valid", "site error", HTTP 401
  Refused,        // another error reply of the interface
  HttpStatus,     // an error status without an explanation
  Network,        // no reply
  BadReply,       // a reply that is not the interface's JSON
  Unconfirmed,    // a reply that does not confirm the push
  Stopped,        // the phase ended before it was sent
  NotRecorded,    // confirmed, but the daily success log could not keep it
};

// The verdict on one URL: state, kind and the reason's text (GBK, empty for
// a success, never holding the token), with the quota the reply reported.
struct UrlVerdict {
  PushState state = PushState::Failed;
  FailureKind kind = FailureKind::None;
  Text reason;
  Text remain;
};

// One URL of the push phase, as the report lists it.
struct PushOutcome {
  Text url;
  PushState state = PushState::Failed;
  FailureKind kind = FailureKind::None;
  Text reason;
  int level = 0;  // the shallowest crawl level it was met at; 0: not known
  Text target{kPushApiTarget};
};

// The verdict on a one-URL push.
UrlVerdict JudgeSinglePush(const PushResult& result, std::string_view token);

// Why `result` is no success: the interface's message, the HTTP status or
// the network error, with the token cut out as WithoutToken does.
Text FailureReason(const PushResult& result, std::string_view token);
FailureKind FailureKindOf(const PushResult& result);

// `text` with every occurrence of the token, as typed and as escaped into
// a query (either case of hex digits), replaced by "***": wherever it
// stands, whatever its letters. A token that is a common word ("over")
// takes that word with it ("*** quota"): the token never shows.
Text WithoutToken(std::string_view text, std::string_view token);

// The verdicts on URLs that were not sent: in today's success log
// ("今日已推送成功"), after "over quota", or once the phase was stopped
// ("推送已停止，未发送").
UrlVerdict AlreadyPushedVerdict();
UrlVerdict OverQuotaVerdict();
UrlVerdict StoppedVerdict();
// A preview's URL that a real run would send.
UrlVerdict WouldPushVerdict();
// A push the interface confirmed that the daily success log could not
// keep; `whyNot`: the system's reason.
UrlVerdict UnrecordedVerdict(std::string_view whyNot);

// Whether the summary and the report count `state` as a failure: a URL
// that was, or would have been, pushed is none. An unrecorded push is one:
// a later run may push it again.
bool IsFailure(PushState state);

// The kind of the log lines of a URL that ended in `state`: a URL pushed
// earlier today is skipped, one left unsent (quota, stop) a warning, a
// push that failed or went unrecorded a failure.
LogKind LogKindOf(PushState state);

// "pushed", "failed", "already_pushed", "not_sent", "would_push",
// "unrecorded": the report's words.
std::string_view PushStateName(PushState state);

}  // namespace qc
