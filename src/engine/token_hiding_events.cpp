/*
 * Copies each log entry and outcome, replaces its message, or its URL and reason, with
 * WithoutToken's result for the current token, and forwards the copy.
 */
#include "engine/token_hiding_events.h"

#include "engine/push_outcome.h"

namespace qc {

void TokenHidingEvents::SetToken(const Text& token) {
  std::lock_guard lock(mutex_);
  token_ = token;
}

// Holds the mutex while reading token_, since SetToken may replace it while events are passing
// through.
Text TokenHidingEvents::Hidden(const Text& text) const {
  std::lock_guard lock(mutex_);
  return WithoutToken(text, token_);
}

void TokenHidingEvents::OnLog(const LogEntry& entry) {
  LogEntry hidden = entry;
  hidden.message = Hidden(entry.message);
  inner_.OnLog(hidden);
}

void TokenHidingEvents::OnOutcome(const PushOutcome& outcome) {
  PushOutcome hidden = outcome;
  hidden.url = Hidden(outcome.url);
  hidden.reason = Hidden(outcome.reason);
  inner_.OnOutcome(hidden);
}

void TokenHidingEvents::OnTargetOutcome(const TargetOutcome& outcome) {
  TargetOutcome hidden = outcome;
  hidden.url = Hidden(outcome.url);
  hidden.reason = Hidden(outcome.reason);
  inner_.OnTargetOutcome(hidden);
}

}  // namespace qc
