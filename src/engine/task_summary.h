// What a task came to, summed up from its outcomes at every target: at
// Baidu's interface pushed, failed by reason, skipped as pushed today, not
// sent, and, when every push that went out failed for one cause, that cause
// and the setting to check; at each further target (IndexNow) accepted,
// failed by reason and submitted earlier today. The window shows it when a
// task ends and the console prints it after the counters.
// A plain value: fed on one thread, read on the same one.
#pragma once

#include <cstddef>
#include <map>
#include <utility>
#include <vector>

#include "base/text.h"
#include "app/task_events.h"
#include "engine/push_outcome.h"

namespace qc {

// What became of the task's URLs at a target beside Baidu's interface.
struct TargetSummary {
  Text target;  // "IndexNow"
  std::size_t accepted = 0;
  std::size_t failed = 0;
  std::size_t alreadySubmitted = 0;
  // The reasons of the failures, most frequent first, ties by reason.
  std::vector<std::pair<Text, std::size_t>> failuresByReason;
};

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

  // The further targets the task submitted to, in the order first heard.
  std::vector<TargetSummary> targets;

  std::size_t Total() const { return pushed + failed + alreadyPushed + notSent; }
  // The failures at every target.
  std::size_t AllFailures() const;
};

class TaskSummaryCounter {
 public:
  void Add(const PushOutcome& outcome);
  void Add(const TargetOutcome& outcome);
  void Clear() { *this = {}; }
  TaskSummary Summary() const;

 private:
  TaskSummary counts_;
  std::map<Text, std::size_t> reasons_;
  std::map<FailureKind, std::size_t> kinds_;
  struct TargetCounts {
    TargetSummary counts;
    std::map<Text, std::size_t> reasons;
  };
  std::vector<TargetCounts> targets_;
};

// One line of counts: "推送成功：3，推送失败：2，今日已推送跳过：1，未发送：0".
Text SummaryCountsLine(const TaskSummary& summary);
// "失败原因【token is not valid】：33", one per reason.
std::vector<Text> SummaryReasonLines(const TaskSummary& summary);
// When every push failed for one cause: that plainly, with the setting to
// check ("全部推送均失败，原因：… 请检查…"); empty otherwise.
Text CommonCauseLine(const TaskSummary& summary);

// What a user can change about a cause of failure (UTF-8); empty where
// nothing in the settings helps.
const char* SettingToCheck(FailureKind kind);
// Per further target: "IndexNow提交成功条数：3，失败：1，今日已提交：2", then
// "IndexNow失败原因【HTTP 403】：1", one per reason.
std::vector<Text> TargetSummaryLines(const TaskSummary& summary);
// The status bar's line at the end of a task: the counts line, and each
// further target's counts after it.
Text StatusSummaryLine(const TaskSummary& summary);

}  // namespace qc
