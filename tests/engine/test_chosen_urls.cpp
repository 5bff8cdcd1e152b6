// The history's re-push: a task over chosen URLs pushes them through the
// push phase, without a crawl, and records them in today's daily log.
#include <gtest/gtest.h>

#include "app/success_log.h"
#include "engine/chosen_urls.h"
#include "engine/crawl_task.h"
#include "support/engine_world.h"

namespace qc {
namespace {

TEST(ChosenUrls, OnlyTheSitesUrlsEachOnce) {
  std::vector<Text> leftOut;
  const std::vector<Text> kept = ChosenUrlsOfSite(
      "https://a.example/",
      {"https://a.example/1", "https://A.example/2", "https://a.example/1", "http://a.example/3",
       "https://b.example/4", "https://user@a.example/5", "not a url", "https://a.example:444/6"},
      [&](const Text& url) { leftOut.push_back(url); });
  EXPECT_EQ(kept, (std::vector<Text>{"https://a.example/1", "https://A.example/2"}));
  EXPECT_EQ(leftOut, (std::vector<Text>{"http://a.example/3", "https://b.example/4", "https://user@a.example/5",
                                        "not a url", "https://a.example:444/6"}));
}

TEST(ChosenUrls, RepushOfTwoUrlsMakesTwoPushesAndTwoNewEntries) {
  test::EngineWorld world;
  // Links a crawl would follow: a re-push must not.
  world.site.Page("/", "<a href=\"/old/1.html\">1</a><a href=\"/other.html\">o</a>");
  world.site.Page("/other.html", "other");
  const std::string first = world.Url("/old/1.html");
  const std::string second = world.Url("/old/2.html");
  ASSERT_TRUE(test::WriteFileBytes(SuccessLogPath(world.dir.path(), world.clock.Now() - 3),
                                   "\r\n>" + first + "<\r\n>" + second + "<"));
  LoadTodaySuccessLog(world.state, world.clock);
  world.settings.urlsToPush = {first, "https://elsewhere.example/x", second};
  CrawlTask task(world.state, world.ports, TaskOptions{5000, 5});
  const auto refusal = task.Start(world.settings);
  ASSERT_FALSE(refusal.has_value()) << TextToUtf8(refusal->message);
  task.Wait();

  // No crawl: the pages were not fetched, only the home page by the start check.
  EXPECT_EQ(world.push.PushedUrls(), (std::vector<std::string>{first, second}));
  EXPECT_EQ(world.site.Requests("/old/1.html") + world.site.Requests("/other.html"), 0);
  EXPECT_EQ(test::ReadFileBytes(SuccessLogPath(world.dir.path(), world.clock.Now())),
            "\r\n>" + first + "<\r\n>" + second + "<");
  const auto log = world.Log();
  EXPECT_EQ(test::LinesStartingWith(log, "不是本站的URL").size(), 1u);
  EXPECT_EQ(test::LinesStartingWith(log, "重新推送所选URL：2个").size(), 1u);

  // Pushed today already: a second re-push sends nothing.
  ASSERT_FALSE(task.Start(world.settings).has_value());
  task.Wait();
  EXPECT_EQ(world.push.PushedUrls().size(), 2u);
}

}  // namespace
}  // namespace qc
