#include "engine/main_controller.h"

#include <chrono>
#include <string>
#include <utility>

#include "app/activity_log.h"
#include "app/date_time.h"
#include "app/run_lock.h"
#include "app/settings.h"

namespace qc {

MainController::MainController(std::string runDirectory, const Ports& ports, TaskOptions options)
    : hidingEvents_(ports.events), ports_{hidingEvents_, ports.prompter, ports.clock}, task_(state_, ports_, options) {
  state_.version = std::stod(std::string(kVersionText));
  state_.runDirectory = std::move(runDirectory);
}

MainController::~MainController() { OnClosing(); }

std::optional<Startup> MainController::OnWindowCreated(const std::function<void()>& afterDefaultWritten) {
  auto startup = RunCreationSteps(state_, ports_, afterDefaultWritten);
  if (startup) hidingEvents_.SetToken(startup->settings.token);
  return startup;
}

std::optional<Startup> MainController::OpenProfile(std::string runDirectory, const Text& caption) {
  if (task_.State() != TaskState::Idle) return std::nullopt;
  // Idle: the last task's worker is ending or gone.
  task_.Wait();
  std::string before = std::exchange(state_.runDirectory, std::move(runDirectory));
  auto startup = OpenRunDirectory(state_, ports_, caption);
  // Nothing was loaded: the profile shown stays the chosen one.
  if (!startup) {
    state_.runDirectory = std::move(before);
    return startup;
  }
  hidingEvents_.SetToken(startup->settings.token);
  return startup;
}

bool MainController::ScheduleDue() const {
  return task_.State() == TaskState::Idle && IsScheduleDue(state_.schedule, ports_.clock.Now());
}

bool MainController::RunScheduled(const TaskSettings& settings) {
  const double now = ports_.clock.Now();
  if (!IsScheduleDue(state_.schedule, now)) return false;
  // A task of the user's runs: the daily run waits for it to end.
  if (task_.State() != TaskState::Idle) return false;
  const Text tag = Utf8ToText("计划任务：");
  // So does a task of another process on this directory (a cron run): the
  // run stays due and the next tick tries again. Said once per wait.
  RunLockAttempt lock = TryLockRunDirectory(
      state_.runDirectory, TextToUtf8(FormatDateTime(now, "yyyy-MM-dd", " HH:mm:ss", true)));
  if (lock.status == RunLockStatus::Busy) {
    if (!scheduleWaitLogged_) {
      AppendLog(ports_.events, ports_.clock, tag + BusyRunDirectoryRefusal(lock.holder).message, LogKind::Warning);
    }
    scheduleWaitLogged_ = true;
    return false;
  }
  scheduleWaitLogged_ = false;
  // Settled before the start, whatever its checks say: a failing check is
  // logged once, not at every tick.
  SaveScheduleSettled(state_, ports_, now);
  hidingEvents_.SetToken(settings.token);
  AppendLog(ports_.events, ports_.clock, tag + Utf8ToText("每日推送开始"));
  // Nobody may be there to answer: the start checks' messages go to the log.
  if (const auto refusal = task_.Start(settings, std::move(lock.lock)); refusal && !refusal->message.empty()) {
    AppendLog(ports_.events, ports_.clock, tag + refusal->message, LogKindOf(refusal->icon));
  }
  return true;
}

void MainController::SetQuota(const Text& quota) { state_.quota.store(TextToNumber(quota)); }
void MainController::SaveQuota(const Text& quota) { qc::SaveQuota(state_, ports_, quota); }
void MainController::SetFilterIndexed(bool checked) { qc::SaveFilterIndexed(state_, ports_, checked); }
void MainController::SaveUrlPattern(const Text& pattern) { qc::SaveUrlPattern(state_, ports_, pattern); }
void MainController::SaveContentTypes(const Text& text) { qc::SaveContentTypes(state_, ports_, text); }
void MainController::SaveBatchPush(bool batch) { qc::SaveBatchPush(state_, ports_, batch); }
void MainController::SaveSchedule(bool enabled, int minuteOfDay) {
  qc::SaveSchedule(state_, ports_, enabled, minuteOfDay);
}
void MainController::SaveExtras(const ExtrasValues& values) { OnExtrasChanged(state_, ports_, values); }

void MainController::SaveIndexNow(const IndexNowValues& values) {
  qc::SaveIndexNow(state_, ports_, values);
}

void MainController::SaveParallelRequests(int count) {
  SaveSetting(state_, ports_, "Speed", "ParallelRequests", std::to_string(count));
}

void MainController::SaveParallelPushes(int count) {
  SaveSetting(state_, ports_, "Speed", "ParallelPushes", std::to_string(count));
}

void MainController::OnClosing() {
  task_.RequestStop();
  task_.EndAfterCurrentUrl();
  task_.WaitUntilIdle(std::chrono::steady_clock::now() + kClosingGrace);
  task_.Abandon();
  task_.Wait();
}

}  // namespace qc
