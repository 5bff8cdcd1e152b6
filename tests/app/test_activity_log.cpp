#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/activity_log.h"
#include "app/app_state.h"
#include "support/fake_ports.h"

namespace qc {
namespace {

class ActivityLogTest : public ::testing::Test {
 protected:
  // The day markers follow the locale; pin them to a Chinese one.
  void SetUp() override { setenv("LC_ALL", "zh_CN.UTF-8", 1); }
  void TearDown() override { unsetenv("LC_ALL"); }

  test::RecordingEvents events;
  test::ManualClock clock{test::ManualClock::At(2022, 1, 10, 15, 4, 5)};
};

TEST_F(ActivityLogTest, EntryIsTimeColonMessageAndTwoLineBreaks) {
  AppendLog(events, clock, Utf8ToText("任务已开始！"));
  clock.Set(test::ManualClock::At(2022, 1, 10, 9, 0, 7));
  AppendLog(events, clock, "x");

  EXPECT_EQ(events.LogText(), Utf8ToText("下午,03:04:05：任务已开始！\r\n\r\n上午,09:00:07：x\r\n\r\n"));
  // The status bar shows the last entry as one line.
  const auto all = events.Events();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all.back().kind, test::RecordingEvents::Kind::Log);
  EXPECT_EQ(FormatLogEntry(all.back().log), Utf8ToText("上午,09:00:07：x"));
  // The entry carries the clock's one reading, not a later one.
  EXPECT_DOUBLE_EQ(all.back().log.time, test::ManualClock::At(2022, 1, 10, 9, 0, 7));
}

TEST_F(ActivityLogTest, EventsWithoutHistoryPassEntriesOnAndKeepNone) {
  std::vector<LogEntry> seen;
  events.SetLogObserver([&seen](const LogEntry& entry) { seen.push_back(entry); });
  events.SetKeepHistory(false);
  for (int i = 0; i < 1000; ++i) AppendLog(events, clock, "line " + std::to_string(i));
  events.OnStateChanged(TaskState::Pushing);

  ASSERT_EQ(seen.size(), 1000u);
  EXPECT_EQ(seen.back().message, "line 999");
  EXPECT_EQ(FormatLogEntry(seen.back()), Utf8ToText("下午,03:04:05：line 999"));
  EXPECT_EQ(events.LogText(), "");
  EXPECT_TRUE(events.LogMessages().empty());
  EXPECT_TRUE(events.Events().empty());
  // The latest state is still known.
  EXPECT_EQ(events.State(), TaskState::Pushing);
}

// What a front end shows of the task's state and counters.
TEST(FrontEndTexts, CaptionsAndLabels) {
  const std::pair<TaskState, const char*> captions[] = {
      {TaskState::Idle, "开始"}, {TaskState::Crawling, "停止采集开始推送"}, {TaskState::Pushing, "停止推送"}};
  for (const auto& [state, caption] : captions) EXPECT_EQ(CaptionOf(state), Utf8ToText(caption));

  const CounterTexts labels = CounterTextsOf({3, 2, 10, "2998"});
  EXPECT_EQ(labels.progress, Utf8ToText("提交URL进度：3/10"));
  EXPECT_EQ(labels.success, Utf8ToText("推送成功条数：2"));
  EXPECT_EQ(labels.submitted, Utf8ToText("推送条数：3"));
  EXPECT_EQ(labels.remain, Utf8ToText("所剩配额数量：2998"));
  EXPECT_EQ(CrawlCountText(0), Utf8ToText("爬虫获取URL数：0"));
  EXPECT_EQ(CrawlCountText(1234), Utf8ToText("爬虫获取URL数：1234"));
}

}  // namespace
}  // namespace qc
