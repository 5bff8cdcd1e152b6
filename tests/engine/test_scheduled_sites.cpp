// The daily runs of every site profile: the shown profile's and another's,
// due at the same minute, run one after the other over real run
// directories and loopback sites, each into its own daily success log,
// the other's log lines naming its site and its counters kept off the
// shown site's.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "app/config_file.h"
#include "app/profile_file.h"
#include "app/success_log.h"
#include "engine/scheduled_sites.h"
#include "support/engine_world.h"
#include "support/history_fixture.h"

namespace qc {
namespace {

using test::ManualClock;

class ScheduledSitesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    world.site.Page("/", "<a href=\"/a.html\">a</a>\n");
    world.site.Page("/a.html", "<p>a</p>");
    other.Page("/", "<a href=\"/b.html\">b</a>\n");
    other.Page("/b.html", "<p>b</p>");
    ASSERT_TRUE(other.Start());
    controller.state().endpoints = world.state.endpoints;
    world.settings.contentTypes = "css";
    world.settings.depth = 0;
    world.clock.Set(ManualClock::At(2026, 3, 7, 2, 0, 0));
    controller.SaveSchedule(true, 3 * 60 + 30);
    WriteOtherProfile();
  }
  void TearDown() override { release.store(true); }

  // sites/other: another loopback site, due at the same 03:30.
  void WriteOtherProfile() {
    test::WriteProfile(otherDirectory, other.Url("/"), world.clock.Now(), 0, 0);
    const std::string path = ConfigFilePath(otherDirectory);
    WriteProfileString(path, "Api", "Token", "other-token-456");
    WriteProfileString(path, "Api", "remain", "100000");
    WriteProfileString(path, "filter", "Content_type", "css");
    WriteProfileString(path, "Endpoints", "PushApi", world.push.BaseUrl());
    WriteProfileString(path, "Endpoints", "Search", world.search.BaseUrl());
    WriteProfileString(path, "Schedule", "Enabled", "True");
    WriteProfileString(path, "Schedule", "Time", "03:30");
    WriteProfileString(path, "Schedule", "LastRun", "2026-03-07 02:00:00");
  }
  std::string TodaysLog(const std::string& directory) {
    return test::ReadFileBytes(SuccessLogPath(directory, world.clock.Now()));
  }
  // The shown task, held at its page's check until let go.
  void HoldShownTask() {
    world.site.OnRequest([this](const std::string& path) {
      if (path != "/a.html") return;
      held.store(true);
      while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
  }

  std::atomic<bool> held{false};
  std::atomic<bool> release{false};
  test::EngineWorld world;
  test::SiteServer other;
  const std::string otherDirectory = world.dir.File("sites/other");
  MainController controller{world.dir.path(), world.ports, TaskOptions{5000, 5}};
  ScheduledSites sites{world.dir.path(), controller, world.events, world.clock, TaskOptions{5000, 5}};
};

TEST_F(ScheduledSitesTest, TwoProfilesDueAtTheSameMinuteRunOneAfterTheOther) {
  HoldShownTask();
  EXPECT_FALSE(sites.RunNextDue(world.settings));
  world.clock.Set(ManualClock::At(2026, 3, 7, 3, 30, 10));
  // The shown profile first; the other waits while its task runs.
  ASSERT_TRUE(sites.RunNextDue(world.settings));
  while (!held.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_FALSE(sites.RunNextDue(world.settings));
  EXPECT_FALSE(sites.OtherRunning());
  EXPECT_EQ(ReadProfileString(ConfigFilePath(otherDirectory), "Schedule", "LastRun"), "2026-03-07 02:00:00");
  release.store(true);
  controller.WaitForTask();
  const std::size_t shownLines = world.Log().size();

  // Then the other, from its own settings, into its own log.
  ASSERT_TRUE(sites.RunNextDue(world.settings));
  sites.WaitForOthers();
  EXPECT_FALSE(sites.RunNextDue(world.settings));
  EXPECT_EQ(world.push.PushedUrls(), (std::vector<std::string>{world.Url("/a.html"), other.Url("/b.html")}));
  EXPECT_NE(TodaysLog(world.dir.path()).find(">" + world.Url("/a.html") + "<"), std::string::npos);
  EXPECT_EQ(TodaysLog(world.dir.path()).find(other.Url("/b.html")), std::string::npos);
  EXPECT_NE(TodaysLog(otherDirectory).find(">" + other.Url("/b.html") + "<"), std::string::npos);
  EXPECT_EQ(TodaysLog(otherDirectory).find(world.Url("/a.html")), std::string::npos);
  EXPECT_EQ(ReadProfileString(ConfigFilePath(otherDirectory), "Schedule", "LastRun"), "2026-03-07 03:30:10");

  // Every line of the other's run names its site; the shown site's
  // counters are its own run's.
  const std::vector<std::string> log = world.Log();
  const std::string tag = "【" + other.Url("/") + "】";
  ASSERT_GT(log.size(), shownLines);
  for (std::size_t i = shownLines; i < log.size(); ++i) EXPECT_EQ(log[i].rfind(tag, 0), 0u) << log[i];
  EXPECT_EQ(test::LinesStartingWith(log, tag + "计划任务：每日推送开始").size(), 1u);
  EXPECT_EQ(test::LinesStartingWith(log, "计划任务：每日推送开始").size(), 1u);
  EXPECT_EQ(world.events.Counters().succeeded, 1u);
  EXPECT_EQ(world.events.Counters().listed, 1u);
}

// The other profile's start checks go to the log, tagged, with no message
// box, and settle its day: they are not repeated at the next tick.
TEST_F(ScheduledSitesTest, AnotherProfilesRefusedStartIsLoggedOnce) {
  WriteProfileString(ConfigFilePath(otherDirectory), "Api", "Token", "");
  controller.SaveSchedule(false, 3 * 60 + 30);
  world.clock.Set(ManualClock::At(2026, 3, 7, 3, 31, 0));
  EXPECT_TRUE(sites.RunNextDue(world.settings));
  world.clock.Set(ManualClock::At(2026, 3, 7, 3, 32, 0));
  EXPECT_FALSE(sites.RunNextDue(world.settings));
  const std::string tag = "【" + other.Url("/") + "】";
  EXPECT_EQ(test::LinesStartingWith(world.Log(), tag),
            (std::vector<std::string>{tag + "计划任务：每日推送开始", tag + "计划任务：Token未填写！"}));
  EXPECT_TRUE(world.prompter.ShownBoxes().empty());
  EXPECT_TRUE(world.push.PushedUrls().empty());
}

}  // namespace
}  // namespace qc
