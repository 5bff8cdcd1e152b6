// The scheduled start through the controller: the start handler runs as a
// click would, its messages go to the log, once a day.
#include <gtest/gtest.h>

#include "app/config_file.h"
#include "app/profile_file.h"
#include "engine/main_controller.h"
#include "support/engine_world.h"

namespace qc {
namespace {

using test::ManualClock;

class ScheduledStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    world.site.Page("/", "<a href=\"/a.html\">a</a>\n");
    world.site.Page("/a.html", "<p>a</p>");
    controller.state().endpoints = world.state.endpoints;
    controller.state().SetContentTypeKeywords({"css"});
    world.window.WriteText(Control::DepthBox, "0");
    world.clock.Set(ManualClock::At(2026, 3, 7, 2, 0, 0));
    controller.OnScheduleChanged(true, 3 * 60 + 30);
  }

  test::EngineWorld world;
  MainController controller{world.dir.path(), world.ports, TaskOptions{5000, 5}};
};

TEST_F(ScheduledStartTest, StartsAtItsTimeOnceADay) {
  EXPECT_FALSE(controller.OnScheduleTimer());
  world.clock.Set(ManualClock::At(2026, 3, 7, 3, 30, 10));
  EXPECT_TRUE(controller.OnScheduleTimer());
  controller.WaitForTask();
  EXPECT_EQ(world.push.PushedUrls(), (std::vector<std::string>{world.Url("/a.html")}));
  EXPECT_EQ(test::LinesStartingWith(world.Log(), "计划任务：").size(), 1u);
  EXPECT_EQ(ReadProfileString(ConfigFilePath(world.dir.path()), "Schedule", "LastRun"), "2026-03-07 03:30:10");
  world.clock.Set(ManualClock::At(2026, 3, 7, 9, 0, 0));
  EXPECT_FALSE(controller.OnScheduleTimer());
  // Slept through the next day's time: on waking.
  world.clock.Set(ManualClock::At(2026, 3, 8, 11, 0, 0));
  EXPECT_TRUE(controller.OnScheduleTimer());
  controller.WaitForTask();
}

TEST_F(ScheduledStartTest, ChecksAreLoggedNotShownAndNotRepeated) {
  world.window.WriteText(Control::TokenBox, "");
  world.clock.Set(ManualClock::At(2026, 3, 7, 3, 31, 0));
  EXPECT_TRUE(controller.OnScheduleTimer());
  EXPECT_TRUE(world.prompter.ShownBoxes().empty());
  EXPECT_EQ(test::LinesStartingWith(world.Log(), "计划任务："),
            (std::vector<std::string>{"计划任务：每日推送开始", "计划任务：Token未填写！"}));
  world.clock.Set(ManualClock::At(2026, 3, 7, 3, 32, 0));
  EXPECT_FALSE(controller.OnScheduleTimer());
  EXPECT_EQ(test::LinesStartingWith(world.Log(), "计划任务：").size(), 2u);
}

TEST_F(ScheduledStartTest, WaitsWhileATaskRuns) {
  world.window.WriteText(Control::StartButton, CaptionCrawling());
  world.clock.Set(ManualClock::At(2026, 3, 7, 3, 31, 0));
  EXPECT_FALSE(controller.OnScheduleTimer());
  EXPECT_TRUE(world.prompter.ShownBoxes().empty());  // no stop question
  world.window.WriteText(Control::StartButton, CaptionIdle());
  EXPECT_TRUE(controller.OnScheduleTimer());
  controller.WaitForTask();
}

}  // namespace
}  // namespace qc
