#include "engine/main_controller.h"

#include <string>
#include <utility>

#include "app/activity_log.h"
#include "app/settings.h"

namespace qc {

MainController::MainController(std::string runDirectory, const Ports& ports, TaskOptions options)
    : ports_(ports), task_(state_, ports_, options) {
  state_.version = std::stod(std::string(kVersionText));
  state_.runDirectory = std::move(runDirectory);
}

MainController::~MainController() { OnClosing(); }

bool MainController::OnWindowCreated(const std::function<void()>& afterDefaultWritten) {
  return RunCreationSteps(state_, ports_, afterDefaultWritten);
}

void MainController::OnStartClicked() { task_.OnStartClicked(); }
void MainController::OnFetchQuotaClicked() { task_.OnFetchQuotaClicked(); }
void MainController::OnClearLogClicked() { qc::OnClearLogClicked(ports_.window, ports_.prompter); }
void MainController::OnQuotaTimer() { task_.OnQuotaTick(); }
void MainController::OnClockTimer() { OnCrawlCountTick(state_, ports_.window, ports_.clock); }

void MainController::OnQuotaChanged() { qc::OnQuotaChanged(state_, ports_); }
void MainController::OnFilterIndexedClicked() { qc::OnFilterIndexedClicked(state_, ports_); }
void MainController::OnUrlPatternChanged() { qc::OnUrlPatternChanged(state_, ports_); }
void MainController::OnContentTypesChanged() { qc::OnContentTypesChanged(state_, ports_); }

void MainController::OnBatchPushChanged(bool batch) { qc::OnBatchPushChanged(state_, ports_, batch); }
void MainController::OnScheduleChanged(bool enabled, int minuteOfDay) {
  qc::OnScheduleChanged(state_, ports_, enabled, minuteOfDay);
}

namespace {

// The scheduled start's message boxes: written to the log instead, and a
// question answered No.
class LoggingPrompter final : public Prompter {
 public:
  explicit LoggingPrompter(const Ports& ports) : ports_(ports) {}
  void ShowMessage(const Text& text, const Text&, MessageIcon) override { Log(text); }
  bool AskYesNo(const Text& text, const Text&) override {
    Log(text);
    return false;
  }

 private:
  void Log(const Text& text) { AppendLog(ports_.window, ports_.clock, Utf8ToText("计划任务：") + text); }
  const Ports& ports_;
};

}  // namespace

bool MainController::OnScheduleTimer() {
  const double now = ports_.clock.Now();
  if (!IsScheduleDue(state_.schedule, now)) return false;
  // A task of the user's runs: the daily run waits for it to end.
  if (ports_.window.ReadText(Control::StartButton) != CaptionIdle()) return false;
  // Settled before the start, whatever its checks say: a failing check is
  // logged once, not at every tick.
  SaveScheduleSettled(state_, ports_, now);
  AppendLog(ports_.window, ports_.clock, Utf8ToText("计划任务：每日推送开始"));
  LoggingPrompter prompter(ports_);
  task_.OnStartClicked(prompter);
  return true;
}
void MainController::OnExtrasChanged(const ExtrasValues& values) { qc::OnExtrasChanged(state_, ports_, values); }
void MainController::SaveParallelRequests(int count) {
  SaveSetting(state_, ports_, "Speed", "ParallelRequests", std::to_string(count));
}

void MainController::SaveParallelPushes(int count) {
  SaveSetting(state_, ports_, "Speed", "ParallelPushes", std::to_string(count));
}

void MainController::OnClosing() {
  task_.Abandon();
  task_.Wait();
}

void MainController::WaitForTask() { task_.Wait(); }

}  // namespace qc
