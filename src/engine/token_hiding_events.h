// The events of a task with the token cut out of every text they carry:
// log lines (an interface that echoes the token back, a page whose links
// carry "?token=…"), the URLs and reasons of the outcomes. The controller
// puts it between the task and the front end, so no front end, log or
// report ever receives the token.
#pragma once

#include <mutex>

#include "app/task_events.h"
#include "base/text.h"

namespace qc {

class TokenHidingEvents final : public TaskEvents {
 public:
  explicit TokenHidingEvents(TaskEvents& inner) : inner_(inner) {}

  // The token to cut out from now on (GBK, as the settings hold it).
  void SetToken(const Text& token);

  void OnLog(const LogEntry& entry) override;
  void OnStateChanged(TaskState state) override { inner_.OnStateChanged(state); }
  void OnCounters(const PushCounters& counters) override { inner_.OnCounters(counters); }
  void OnOutcome(const PushOutcome& outcome) override;
  void OnProgress(const CrawlProgress& progress) override { inner_.OnProgress(progress); }
  void OnFilterIndexedOff() override { inner_.OnFilterIndexedOff(); }
  void OnTargetOutcome(const TargetOutcome& outcome) override;

 private:
  Text Hidden(const Text& text) const;

  TaskEvents& inner_;
  mutable std::mutex mutex_;
  Text token_;
};

}  // namespace qc
