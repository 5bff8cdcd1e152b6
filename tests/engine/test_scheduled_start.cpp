// The controller's timers: the scheduled start, which starts a task as the
// start button would with its messages in the log, once a day; and the
// crawl count the clock timer shows.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <chrono>
#include <thread>

#include "app/config_file.h"
#include "app/profile_file.h"
#include "app/run_lock.h"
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
    world.settings.contentTypes = "css";
    world.settings.depth = 0;
    world.clock.Set(ManualClock::At(2026, 3, 7, 2, 0, 0));
    controller.SaveSchedule(true, 3 * 60 + 30);
  }
  // A request the test holds at the site is let go before the servers stop.
  void TearDown() override { release.store(true); }

  std::atomic<bool> held{false};
  std::atomic<bool> release{false};
  test::EngineWorld world;
  MainController controller{world.dir.path(), world.ports, TaskOptions{5000, 5}};
};

TEST_F(ScheduledStartTest, StartsAtItsTimeOnceADay) {
  EXPECT_FALSE(controller.ScheduleDue());
  EXPECT_FALSE(controller.RunScheduled(world.settings));
  world.clock.Set(ManualClock::At(2026, 3, 7, 3, 30, 10));
  EXPECT_TRUE(controller.ScheduleDue());
  EXPECT_TRUE(controller.RunScheduled(world.settings));
  controller.WaitForTask();
  EXPECT_EQ(world.push.PushedUrls(), (std::vector<std::string>{world.Url("/a.html")}));
  EXPECT_EQ(test::LinesStartingWith(world.Log(), "计划任务：").size(), 1u);
  EXPECT_EQ(ReadProfileString(ConfigFilePath(world.dir.path()), "Schedule", "LastRun"), "2026-03-07 03:30:10");
  world.clock.Set(ManualClock::At(2026, 3, 7, 9, 0, 0));
  EXPECT_FALSE(controller.ScheduleDue());
  EXPECT_FALSE(controller.RunScheduled(world.settings));
  // Slept through the next day's time: on waking.
  world.clock.Set(ManualClock::At(2026, 3, 8, 11, 0, 0));
  EXPECT_TRUE(controller.ScheduleDue());
  EXPECT_TRUE(controller.RunScheduled(world.settings));
  controller.WaitForTask();
}

TEST_F(ScheduledStartTest, ChecksAreLoggedNotShownAndNotRepeated) {
  world.settings.token = "";
  world.clock.Set(ManualClock::At(2026, 3, 7, 3, 31, 0));
  EXPECT_TRUE(controller.RunScheduled(world.settings));
  EXPECT_TRUE(world.prompter.ShownBoxes().empty());
  EXPECT_EQ(test::LinesStartingWith(world.Log(), "计划任务："),
            (std::vector<std::string>{"计划任务：每日推送开始", "计划任务：Token未填写！"}));
  EXPECT_EQ(controller.State(), TaskState::Idle);
  world.clock.Set(ManualClock::At(2026, 3, 7, 3, 32, 0));
  EXPECT_FALSE(controller.RunScheduled(world.settings));
  EXPECT_EQ(test::LinesStartingWith(world.Log(), "计划任务：").size(), 2u);
}

TEST_F(ScheduledStartTest, WaitsWhileATaskRuns) {
  // The user's task, held at its first page's check until let go.
  world.site.OnRequest([this](const std::string& path) {
    if (path != "/a.html") return;
    held.store(true);
    while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  ASSERT_FALSE(controller.Start(world.settings).has_value());
  while (!held.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  world.clock.Set(ManualClock::At(2026, 3, 7, 3, 31, 0));
  EXPECT_EQ(controller.State(), TaskState::Crawling);
  EXPECT_FALSE(controller.ScheduleDue());
  EXPECT_FALSE(controller.RunScheduled(world.settings));
  EXPECT_TRUE(world.prompter.ShownBoxes().empty());  // no stop question
  EXPECT_TRUE(test::LinesStartingWith(world.Log(), "计划任务：").empty());
  // Not settled: the daily run is still due once the task has ended.
  EXPECT_EQ(ReadProfileString(ConfigFilePath(world.dir.path()), "Schedule", "LastRun"), "2026-03-07 02:00:00");

  release.store(true);
  controller.WaitForTask();
  EXPECT_TRUE(controller.ScheduleDue());
  EXPECT_TRUE(controller.RunScheduled(world.settings));
  controller.WaitForTask();
  EXPECT_EQ(test::LinesStartingWith(world.Log(), "计划任务："), (std::vector<std::string>{"计划任务：每日推送开始"}));
  EXPECT_EQ(test::LinesStartingWith(world.Log(), "任务已开始！").size(), 2u);
}

// Another process's task on the run directory (a cron run): a start from
// the window is refused with a message naming it, the daily run stays due,
// says so once and starts at the first tick after that task ended. A
// directory beside it is not held up.
TEST_F(ScheduledStartTest, AnotherProcessesTaskOnTheDirectoryHoldsBothStartsBack) {
  std::optional<RunLockAttempt> other = TryLockRunDirectory(world.dir.path(), "2026-03-07 03:00:00");
  ASSERT_EQ(other->status, RunLockStatus::Acquired);
  const std::string busy = "另一个任务正在此目录中运行（进程 " + std::to_string(getpid()) +
                           "，开始于 2026-03-07 03:00:00），请等它结束后再试！";

  const auto refusal = controller.Start(world.settings);
  ASSERT_TRUE(refusal.has_value());
  EXPECT_TRUE(refusal->busy);
  EXPECT_EQ(TextToUtf8(refusal->message), busy);
  EXPECT_EQ(world.site.RequestCount(), 0);

  world.clock.Set(ManualClock::At(2026, 3, 7, 3, 31, 0));
  for (int tick = 0; tick < 2; ++tick) {
    EXPECT_TRUE(controller.ScheduleDue());
    EXPECT_FALSE(controller.RunScheduled(world.settings));
  }
  EXPECT_EQ(test::LinesStartingWith(world.Log(), "计划任务："), (std::vector<std::string>{"计划任务：" + busy}));
  EXPECT_EQ(ReadProfileString(ConfigFilePath(world.dir.path()), "Schedule", "LastRun"), "2026-03-07 02:00:00");

  // A profile in a subfolder has a lock of its own.
  const std::string profile = world.dir.File("profile2");
  ASSERT_TRUE(std::filesystem::create_directory(profile));
  WriteDefaultConfigFile(ConfigFilePath(profile));
  test::RecordingEvents otherEvents;
  MainController beside{profile, Ports{otherEvents, world.prompter, world.clock}, TaskOptions{5000, 5}};
  beside.state().endpoints = world.state.endpoints;
  ASSERT_FALSE(beside.Start(world.settings).has_value());
  beside.WaitForTask();
  EXPECT_EQ(world.push.PushedUrls(), (std::vector<std::string>{world.Url("/a.html")}));

  other.reset();
  EXPECT_TRUE(controller.RunScheduled(world.settings));
  controller.WaitForTask();
  EXPECT_EQ(test::LinesStartingWith(world.Log(), "计划任务：").back(), "计划任务：每日推送开始");
  EXPECT_EQ(world.push.PushedUrls().size(), 2u);
  EXPECT_EQ(ReadProfileString(ConfigFilePath(world.dir.path()), "Schedule", "LastRun"), "2026-03-07 03:31:00");
  // The ended task leaves no lock file behind.
  EXPECT_FALSE(std::filesystem::exists(RunLockPath(world.dir.path())));
}

}  // namespace
}  // namespace qc
