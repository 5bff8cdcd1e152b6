// The summary of a task from its push outcomes: counts by state, failures
// by reason, and the one cause named only when it explains every push.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/encoding.h"
#include "engine/task_summary.h"

namespace qc {
namespace {

PushOutcome Outcome(PushState state, FailureKind kind = FailureKind::None, const char* reason = "") {
  return PushOutcome{Text("http://a.example/"), state, kind, Utf8ToText(reason), 1};
}

std::vector<std::string> Utf8(const std::vector<Text>& lines) {
  std::vector<std::string> out;
  for (const Text& line : lines) out.push_back(TextToUtf8(line));
  return out;
}

TEST(TaskSummary, MixedOutcomesCountEachStateAndListReasonsMostFrequentFirst) {
  TaskSummaryCounter counter;
  for (int i = 0; i < 3; ++i) counter.Add(Outcome(PushState::Pushed));
  counter.Add(Outcome(PushState::Failed, FailureKind::Network, "连接超时"));
  counter.Add(Outcome(PushState::Failed, FailureKind::Rejected, "not_valid"));
  counter.Add(Outcome(PushState::Failed, FailureKind::Rejected, "not_valid"));
  counter.Add(Outcome(PushState::AlreadyPushed, FailureKind::AlreadyPushed, "今日已推送成功"));
  counter.Add(Outcome(PushState::NotSent, FailureKind::OverQuota, "over quota"));
  counter.Add(Outcome(PushState::NotSent, FailureKind::Stopped, "推送已停止，未发送"));

  const TaskSummary summary = counter.Summary();
  EXPECT_EQ(summary.Total(), 9u);
  EXPECT_EQ(TextToUtf8(SummaryCountsLine(summary)), "推送成功：3，推送失败：3，今日已推送跳过：1，未发送：2");
  // Skipped and unsent URLs are no failed pushes: their reasons stay out.
  EXPECT_EQ(Utf8(SummaryReasonLines(summary)),
            (std::vector<std::string>{"失败原因【not_valid】：2", "失败原因【连接超时】：1"}));
  // Some pushes went through: no single cause is blamed.
  EXPECT_EQ(summary.commonCause, FailureKind::None);
  EXPECT_TRUE(CommonCauseLine(summary).empty());
}

TEST(TaskSummary, OneCauseForEveryFailureIsSaidPlainlyWithTheSettingToCheck) {
  struct Case {
    const char* name;
    std::vector<PushOutcome> outcomes;
    FailureKind cause;
    const char* says;  // a part of the line; empty: no line
  };
  const std::vector<Case> cases = {
      {"wrong token",
       std::vector<PushOutcome>(33, Outcome(PushState::Failed, FailureKind::TokenOrSite, "token is not valid")),
       FailureKind::TokenOrSite, "全部推送均失败，原因：token is not valid。请检查“百度接口调用”中的网站地址与token"},
      {"network, two texts",
       {Outcome(PushState::Failed, FailureKind::Network, "连接超时"),
        Outcome(PushState::Failed, FailureKind::Network, "连接被拒绝"),
        Outcome(PushState::AlreadyPushed, FailureKind::AlreadyPushed, "今日已推送成功")},
       FailureKind::Network, "请检查网络连接"},
      {"two causes",
       {Outcome(PushState::Failed, FailureKind::Network, "连接超时"),
        Outcome(PushState::Failed, FailureKind::TokenOrSite, "site error")},
       FailureKind::None, ""},
      {"nothing sent", {Outcome(PushState::AlreadyPushed, FailureKind::AlreadyPushed, "今日已推送成功")},
       FailureKind::None, ""},
  };
  for (const Case& c : cases) {
    TaskSummaryCounter counter;
    for (const PushOutcome& outcome : c.outcomes) counter.Add(outcome);
    const TaskSummary summary = counter.Summary();
    EXPECT_EQ(summary.commonCause, c.cause) << c.name;
    const std::string line = TextToUtf8(CommonCauseLine(summary));
    if (*c.says == '\0') {
      EXPECT_EQ(line, "") << c.name;
    } else {
      EXPECT_NE(line.find(c.says), std::string::npos) << c.name << ": " << line;
    }
  }
  // A counter cleared for the next task starts from nothing.
  TaskSummaryCounter counter;
  counter.Add(Outcome(PushState::Failed, FailureKind::TokenOrSite, "token is not valid"));
  counter.Clear();
  EXPECT_EQ(counter.Summary().Total(), 0u);
  EXPECT_TRUE(counter.Summary().failuresByReason.empty());
}

}  // namespace
}  // namespace qc
