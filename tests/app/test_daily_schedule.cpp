// The daily schedule's decision, on a clock the test moves: due once a
// day at its time, caught up after a sleep, and not at once when set after
// today's time.
#include <gtest/gtest.h>

#include "app/app_state.h"
#include "app/config_file.h"
#include "app/daily_schedule.h"
#include "app/profile_file.h"
#include "app/settings.h"
#include "support/fake_ports.h"
#include "support/temp_dir.h"

namespace qc {
namespace {

using test::ManualClock;

TEST(DailySchedule, TimesOfDayParseAndFormat) {
  EXPECT_EQ(ParseTimeOfDay("03:30"), 210);
  EXPECT_EQ(ParseTimeOfDay("3:05"), 185);
  EXPECT_EQ(ParseTimeOfDay("23:59"), 1439);
  for (const char* bad : {"", "24:00", "12:60", "12:5", "1230", "ab:cd", "12:30:00", ":30"}) {
    EXPECT_FALSE(ParseTimeOfDay(bad)) << bad;
  }
  EXPECT_EQ(FormatTimeOfDay(185), "03:05");
  const double moment = ManualClock::At(2026, 3, 7, 22, 5, 9);
  EXPECT_EQ(FormatSettledMoment(moment), "2026-03-07 22:05:09");
  EXPECT_NEAR(*ParseSettledMoment("2026-03-07 22:05:09"), moment, 1e-9);
  EXPECT_FALSE(ParseSettledMoment("yesterday"));
}

TEST(DailySchedule, DueOnceADayFromItsTime) {
  DailySchedule schedule{true, 3 * 60 + 30, ManualClock::At(2026, 3, 6, 12, 0, 0)};
  EXPECT_FALSE(IsScheduleDue(schedule, ManualClock::At(2026, 3, 7, 3, 29, 59)));
  EXPECT_TRUE(IsScheduleDue(schedule, ManualClock::At(2026, 3, 7, 3, 30, 0)));
  schedule.settled = ManualClock::At(2026, 3, 7, 3, 30, 0);  // it ran
  EXPECT_FALSE(IsScheduleDue(schedule, ManualClock::At(2026, 3, 7, 3, 30, 20)));
  EXPECT_FALSE(IsScheduleDue(schedule, ManualClock::At(2026, 3, 7, 23, 59, 59)));
  EXPECT_TRUE(IsScheduleDue(schedule, ManualClock::At(2026, 3, 8, 3, 30, 0)));
  schedule.enabled = false;
  EXPECT_FALSE(IsScheduleDue(schedule, ManualClock::At(2026, 3, 8, 3, 30, 0)));
}

TEST(DailySchedule, AMachineThatSleptThroughTheTimeRunsOnWaking) {
  // Ran on the 6th; asleep from the 6th in the evening to the 8th at noon.
  DailySchedule schedule{true, 3 * 60 + 30, ManualClock::At(2026, 3, 6, 3, 30, 5)};
  EXPECT_TRUE(IsScheduleDue(schedule, ManualClock::At(2026, 3, 8, 12, 0, 0)));
  // Over midnight: 23:59 slept through, woken at 00:10.
  schedule = {true, 23 * 60 + 59, ManualClock::At(2026, 3, 6, 23, 59, 10)};
  EXPECT_TRUE(IsScheduleDue(schedule, ManualClock::At(2026, 3, 8, 0, 10, 0)));
}

TEST(DailySchedule, SetAfterTodaysTimeWaitsForTomorrowAndIsSaved) {
  test::TempDir dir;
  AppState state;
  state.runDirectory = dir.path();
  test::RecordingEvents events;
  test::ScriptedPrompter prompter;
  ManualClock clock(ManualClock::At(2026, 3, 7, 15, 0, 0));
  const Ports ports{events, prompter, clock};
  SaveSchedule(state, ports, true, 3 * 60 + 30);
  EXPECT_FALSE(IsScheduleDue(state.schedule, clock.Now()));
  EXPECT_TRUE(IsScheduleDue(state.schedule, ManualClock::At(2026, 3, 8, 3, 30, 0)));
  SaveSchedule(state, ports, true, 16 * 60);  // later today: today
  EXPECT_TRUE(IsScheduleDue(state.schedule, ManualClock::At(2026, 3, 7, 16, 0, 0)));

  const std::string config = ConfigFilePath(dir.path());
  EXPECT_EQ(ReadProfileString(config, "Schedule", "Enabled"), "True");
  EXPECT_EQ(ReadProfileString(config, "Schedule", "Time"), "16:00");
  EXPECT_EQ(ReadProfileString(config, "Schedule", "LastRun"), "2026-03-07 15:00:00");
  SaveBatchPush(state, ports, true);
  EXPECT_EQ(ReadProfileString(config, "Push", "Batch"), "True");

  // Loaded back as saved; missing sections leave both off.
  AppState loaded;
  ProfileDocument document;
  ASSERT_EQ(document.Load(config), ReadStatus::Ok);
  LoadPushAndSchedule(loaded, document);
  EXPECT_TRUE(loaded.batchPush.load());
  EXPECT_TRUE(loaded.schedule.enabled);
  EXPECT_EQ(loaded.schedule.minuteOfDay, 16 * 60);
  EXPECT_NEAR(*loaded.schedule.settled, clock.Now(), 1e-9);
  AppState empty;
  LoadPushAndSchedule(empty, ProfileDocument());
  EXPECT_FALSE(empty.batchPush.load());
  EXPECT_FALSE(empty.schedule.enabled);
}

}  // namespace
}  // namespace qc
