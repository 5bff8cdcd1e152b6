// What a task came to, summed up from its push outcomes: pushed, failed by
// reason, skipped as pushed today, not sent; and, when every push that went
// out failed for one cause, that cause and the setting to check. The window
// shows it when a task ends and the console prints it after the counters.
// A plain value: fed on one thread, read on the same one.
#pragma once

#include <cstddef>
#include <map>
#include <utility>
#include <vector>

#include "base/text.h"
#include "engine/push_outcome.h"

namespace qc {

struct TaskSummary {
  std::size_t pushed = 0;
  std::size_t failed = 0;         // sent, not confirmed
  std::size_t alreadyPushed = 0;  // in today's success log: not sent
  std::size_t notSent = 0;        // the quota was used up, or the phase stopped
  // The reasons of the failed pushes (GBK, never the token), most frequent
  // first, ties by reason.
  std::vector<std::pair<Text, std::size_t>> failuresByReason;
  // Set when nothing was pushed and every push sent failed for this one
  // cause; None otherwise.
  FailureKind commonCause = FailureKind::None;

  std::size_t Total() const { return pushed + failed + alreadyPushed + notSent; }
};

class TaskSummaryCounter {
 public:
  void Add(const PushOutcome& outcome);
  void Clear() { *this = {}; }
  TaskSummary Summary() const;

 private:
  TaskSummary counts_;
  std::map<Text, std::size_t> reasons_;
  std::map<FailureKind, std::size_t> kinds_;
};

// One line of counts: "推送成功：3，推送失败：2，今日已推送跳过：1，未发送：0".
Text SummaryCountsLine(const TaskSummary& summary);
// "失败原因【token is not valid】：33", one per reason.
std::vector<Text> SummaryReasonLines(const TaskSummary& summary);
// When every push failed for one cause: that plainly, with the setting to
// check ("全部推送均失败，原因：… 请检查…"); empty otherwise.
Text CommonCauseLine(const TaskSummary& summary);

}  // namespace qc
