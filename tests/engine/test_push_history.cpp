// The push history across days: a quota far smaller than the site, run
// once a day (a fresh program each day, the clock moved on a day), walks
// the whole site, pushing every page once, in the order the crawl finds
// them. SkipDays 0 keeps today's behaviour.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/push_history.h"
#include "app/success_log.h"
#include "base/file_io.h"
#include "engine/crawl_task.h"
#include "support/engine_world.h"

namespace qc {
namespace {

constexpr int kSitePages = 300;  // besides the home page
constexpr int kQuota = 20;

// One program run on one day: a world of its own (state, events, clock,
// the settings the task starts from) over the site, push interface and run
// directory of `shared`, which last from day to day.
struct Day {
  test::EngineWorld& shared;
  test::EngineWorld world;

  Day(test::EngineWorld& sharedWorld, int day, int skipDays, int quota) : shared(sharedWorld) {
    world.clock.Set(shared.clock.Now() + day);
    world.state.runDirectory = shared.dir.path();
    world.state.endpoints = shared.state.endpoints;
    world.settings.site = shared.settings.site;
    world.settings.quota = quota;
    world.settings.depth = 5;
    world.settings.extras = {skipDays, false, false};
    LoadTodaySuccessLog(world.state, world.clock);
  }

  // Runs one task; the URLs it pushed, in order.
  std::vector<std::string> Run() {
    const std::size_t before = shared.push.PushedUrls().size();
    CrawlTask task(world.state, world.ports, TaskOptions{5000, 5});
    EXPECT_FALSE(task.Start(world.settings).has_value());
    task.Wait();
    const std::vector<std::string> all = shared.push.PushedUrls();
    return {all.begin() + static_cast<long>(before), all.end()};
  }

  std::vector<std::string> Log() { return world.Log(); }
};

TEST(PushHistory, ReadsTheLogsOfTheDaysBeforeToday) {
  test::TempDir dir;
  const double today = test::ManualClock::At(2026, 3, 7, 10);
  ASSERT_TRUE(WriteFileAtomically(SuccessLogPath(dir.path(), today - 1), "\r\n>http://a/1<\r\n>http://a/2<", 0644));
  ASSERT_TRUE(WriteFileAtomically(SuccessLogPath(dir.path(), today - 3), "\r\n>http://a/3<", 0644));
  ASSERT_TRUE(WriteFileAtomically(SuccessLogPath(dir.path(), today - 4), "\r\n>http://a/4<", 0644));
  ASSERT_TRUE(WriteFileAtomically(SuccessLogPath(dir.path(), today), "\r\n>http://a/today<", 0644));
  PushHistory history;
  EXPECT_EQ(history.Load(dir.path(), today, 3), 2);  // day -2 has no log
  EXPECT_TRUE(history.Contains("http://a/1"));
  EXPECT_TRUE(history.Contains("http://a/2"));
  EXPECT_TRUE(history.Contains("http://a/3"));
  EXPECT_FALSE(history.Contains("http://a/4"));      // four days ago
  EXPECT_FALSE(history.Contains("http://a/today"));  // today's log is the state's
  EXPECT_FALSE(history.Contains("http://a/"));       // a prefix is no entry
  EXPECT_EQ(history.Load(dir.path(), today, 0), 0);
  EXPECT_FALSE(history.Contains("http://a/1"));
}

TEST(PushHistory, SmallQuotaWalksTheWholeSiteDayByDay) {
  test::EngineWorld world;
  test::AddTreeSite(world.site, kSitePages + 1, 3);

  // The order of one unlimited crawl: what the days together must give.
  std::vector<std::string> crawlOrder;
  {
    Day unlimited(world, 0, 0, 100000);
    // A run directory of its own: the days below see nothing of it.
    unlimited.world.state.runDirectory = unlimited.world.dir.path();
    crawlOrder = unlimited.Run();
  }
  ASSERT_EQ(crawlOrder.size(), static_cast<std::size_t>(kSitePages));
  const std::size_t unlimitedPushes = world.push.PushedUrls().size();

  std::vector<std::string> together;
  std::vector<std::size_t> perDay;
  for (int day = 1; day <= 20; ++day) {
    Day run(world, day, 30, kQuota);
    const std::vector<std::string> pushed = run.Run();
    if (pushed.empty()) break;
    perDay.push_back(pushed.size());
    together.insert(together.end(), pushed.begin(), pushed.end());
    if (day == 2) {
      // One line per level of the walk with the count skipped there.
      const auto lines = test::LinesStartingWith(run.Log(), "第1层：跳过");
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0], "第1层：跳过3条前30天内或今日已推送成功的URL（其页面仍抓取链接）");
    }
  }
  std::string outcome;
  for (std::size_t i = 0; i < perDay.size(); ++i) outcome += " day" + std::to_string(i + 1) + "=" + std::to_string(perDay[i]);
  std::printf("pages pushed per day:%s\n", outcome.c_str());

  EXPECT_EQ(perDay, std::vector<std::size_t>(kSitePages / kQuota, kQuota));
  const std::set<std::string> distinct(together.begin(), together.end());
  EXPECT_EQ(distinct.size(), together.size()) << "a page was pushed twice";
  EXPECT_EQ(together, crawlOrder);  // every page once, in the order the crawl finds them
  EXPECT_EQ(world.push.PushedUrls().size(), unlimitedPushes + kSitePages);
}

TEST(PushHistory, SkipDaysZeroPushesTheSameFirstPagesEveryDay) {
  test::EngineWorld world;
  test::AddTreeSite(world.site, 61, 3);
  const std::vector<std::string> first = Day(world, 1, 0, 10).Run();
  Day second(world, 2, 0, 10);
  const std::vector<std::string> again = second.Run();
  ASSERT_EQ(first.size(), 10u);
  EXPECT_EQ(again, first);
  EXPECT_TRUE(test::LinesStartingWith(second.Log(), "第1层").empty());
  EXPECT_TRUE(test::LinesStartingWith(second.Log(), "已读取前").empty());
}

TEST(PushHistory, TodaysPushesAndOlderOnesOutsideTheWindow) {
  test::EngineWorld world;
  test::AddTreeSite(world.site, 13, 3);  // pages 1..12
  // Page 1 pushed today (an earlier run), page 2 two days ago, page 3 ten
  // days ago: with SkipDays 3 only page 3 is pushed again.
  Day run(world, 0, 3, 100);
  const double now = run.world.clock.Now();
  ASSERT_TRUE(WriteFileAtomically(SuccessLogPath(world.dir.path(), now), "\r\n>" + world.Url("/p1.html") + "<", 0644));
  ASSERT_TRUE(WriteFileAtomically(SuccessLogPath(world.dir.path(), now - 2), "\r\n>" + world.Url("/p2.html") + "<", 0644));
  ASSERT_TRUE(WriteFileAtomically(SuccessLogPath(world.dir.path(), now - 10), "\r\n>" + world.Url("/p3.html") + "<", 0644));
  const std::vector<std::string> pushed = run.Run();
  const std::set<std::string> got(pushed.begin(), pushed.end());
  EXPECT_FALSE(got.contains(world.Url("/p1.html")));
  EXPECT_FALSE(got.contains(world.Url("/p2.html")));
  EXPECT_TRUE(got.contains(world.Url("/p3.html")));
  // What lies below the skipped pages is still found.
  for (int i = 4; i <= 9; ++i) EXPECT_TRUE(got.contains(world.Url(test::GeneratedPagePath(i)))) << i;
  EXPECT_EQ(pushed.size(), 10u);
  // Skipped when collected: no "今日已推送成功" lines, no failed pushes.
  const auto log = run.Log();
  EXPECT_TRUE(test::LinesStartingWith(log, "【").empty());
  EXPECT_EQ(test::LinesStartingWith(log, "已读取前3天的推送成功日志（1天有记录）").size(), 1u);
  EXPECT_EQ(test::LinesStartingWith(log, "第1层：跳过2条").size(), 1u);
}

TEST(PushHistory, DaysBeyondTheLimitReadAsTheLimit) {
  test::EngineWorld world;
  test::AddTreeSite(world.site, 4, 3);
  // A value no control lets through: the task reads a year of logs, not
  // 100,000 days of them.
  Day run(world, 0, 100000, 100);
  run.Run();
  EXPECT_EQ(test::LinesStartingWith(run.Log(), "已读取前" + std::to_string(kMaxSkipDays) + "天").size(), 1u);
}

}  // namespace
}  // namespace qc
