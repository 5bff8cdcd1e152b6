/*
 * Tallies the outcomes of one task's pushes and of its per-target submissions, and turns them into
 * the user-facing status lines. TaskSummaryCounter keeps the counts together with maps of failure
 * reasons and kinds, and a list of targets in the order they were first seen. Summary() copies
 * these into a TaskSummary, sorting each set of reasons with the most frequent first. The free
 * functions format count, reason, common-cause and per-target lines from that summary alone.
 */
#include "engine/task_summary.h"

#include <algorithm>
#include <string>

#include "base/encoding.h"

namespace qc {

// Kinds that point to the same settings share one hint; FailureKind::None and any kind not listed
// give an empty string.
const char* SettingToCheck(FailureKind kind) {
  switch (kind) {
    case FailureKind::TokenOrSite:
      return "请检查“百度接口调用”中的网站地址与token是否正确（须与百度搜索资源平台中验证的站点一致）";
    case FailureKind::Rejected:
      return "请检查网站地址：推送的URL须属于百度搜索资源平台中验证的站点";
    case FailureKind::OverQuota:
      return "今日推送配额已用完，请明天再推送，或在“百度推送配额设置”中核对配额";
    case FailureKind::Network:
      return "请检查网络连接，以及推送接口地址能否访问";
    case FailureKind::NotRecorded:
      return "请检查运行目录所在磁盘的剩余空间与写入权限";
    case FailureKind::Refused:
    case FailureKind::HttpStatus:
    case FailureKind::BadReply:
    case FailureKind::Unconfirmed:
      return "请检查推送接口地址与token是否正确";
    default:
      return "";
  }
}

namespace {

std::string Count(std::size_t n) { return std::to_string(n); }

// A stable sort on descending count keeps reasons with equal counts in the map's key order: {b:2,
// a:2, c:5} becomes c, a, b.
std::vector<std::pair<Text, std::size_t>> MostFrequentFirst(const std::map<Text, std::size_t>& counts) {
  std::vector<std::pair<Text, std::size_t>> sorted(counts.begin(), counts.end());
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  return sorted;
}

Text TargetCountsLine(const TargetSummary& target) {
  return target.target + Utf8ToText("提交成功条数：" + Count(target.accepted) + "，失败：" + Count(target.failed) +
                                    "，今日已提交：" + Count(target.alreadySubmitted));
}

}  // namespace

// WouldPush changes no count; Unrecorded and Failed both add to `failed` and tally the reason and
// the kind.
void TaskSummaryCounter::Add(const PushOutcome& outcome) {
  switch (outcome.state) {
    case PushState::Pushed:
      ++counts_.pushed;
      return;
    case PushState::AlreadyPushed:
      ++counts_.alreadyPushed;
      return;
    case PushState::NotSent:
      ++counts_.notSent;
      return;
    case PushState::WouldPush:
      return;
    // Accepted, but the daily success log could not keep it: it will be
    // pushed again, so it counts among the failures, with its reason.
    case PushState::Unrecorded:
    case PushState::Failed:
      ++counts_.failed;
      ++reasons_[outcome.reason];
      ++kinds_[outcome.kind];
      return;
  }
}

// A linear search keyed on the target's name; a target's entry is created on its first outcome,
// whatever its state, so targets keep first-seen order.
void TaskSummaryCounter::Add(const TargetOutcome& outcome) {
  auto at = std::find_if(targets_.begin(), targets_.end(),
                         [&](const TargetCounts& target) { return target.counts.target == outcome.target; });
  if (at == targets_.end()) {
    at = targets_.emplace(targets_.end());
    at->counts.target = outcome.target;
  }
  switch (outcome.state) {
    case TargetState::Accepted:
      ++at->counts.accepted;
      return;
    case TargetState::AlreadySubmitted:
      ++at->counts.alreadySubmitted;
      return;
    case TargetState::Failed:
      ++at->counts.failed;
      ++at->reasons[outcome.reason];
      return;
  }
}

TaskSummary TaskSummaryCounter::Summary() const {
  TaskSummary summary = counts_;
  summary.failuresByReason = MostFrequentFirst(reasons_);
  // A common cause is named only when nothing was pushed and every failure shares one kind. No
  // failures, or failures of two kinds, leave commonCause as copied from counts_.
  if (summary.pushed == 0 && kinds_.size() == 1) summary.commonCause = kinds_.begin()->first;
  for (const TargetCounts& target : targets_) {
    summary.targets.push_back(target.counts);
    summary.targets.back().failuresByReason = MostFrequentFirst(target.reasons);
  }
  return summary;
}

// Push failures plus the failures of every target.
std::size_t TaskSummary::AllFailures() const {
  std::size_t all = failed;
  for (const TargetSummary& target : targets) all += target.failed;
  return all;
}

Text SummaryCountsLine(const TaskSummary& s) {
  return Utf8ToText("推送成功：" + Count(s.pushed) + "，推送失败：" + Count(s.failed) +
                    "，今日已推送跳过：" + Count(s.alreadyPushed) + "，未发送：" + Count(s.notSent));
}

std::vector<Text> SummaryReasonLines(const TaskSummary& summary) {
  std::vector<Text> lines;
  for (const auto& [reason, count] : summary.failuresByReason) {
    lines.push_back(Utf8ToText("失败原因【") + reason + Utf8ToText("】：") + Count(count));
  }
  return lines;
}

Text CommonCauseLine(const TaskSummary& summary) {
  // The line names the most frequent reason, which is first after MostFrequentFirst; with no
  // common cause or no reasons it is empty.
  if (summary.commonCause == FailureKind::None || summary.failuresByReason.empty()) return {};
  Text line = Utf8ToText("全部推送均失败，原因：") + summary.failuresByReason.front().first + Utf8ToText("。");
  return line + Utf8ToText(SettingToCheck(summary.commonCause));
}

// Each target's counts line is followed directly by its own reason lines.
std::vector<Text> TargetSummaryLines(const TaskSummary& summary) {
  std::vector<Text> lines;
  for (const TargetSummary& target : summary.targets) {
    lines.push_back(TargetCountsLine(target));
    for (const auto& [reason, count] : target.failuresByReason) {
      lines.push_back(target.target + Utf8ToText("失败原因【") + reason + Utf8ToText("】：") + Count(count));
    }
  }
  return lines;
}

// The push counts and every target's counts on one line, joined by full-width semicolons.
Text StatusSummaryLine(const TaskSummary& summary) {
  Text line = SummaryCountsLine(summary);
  for (const TargetSummary& target : summary.targets) line += Utf8ToText("；") + TargetCountsLine(target);
  return line;
}

}  // namespace qc
