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
