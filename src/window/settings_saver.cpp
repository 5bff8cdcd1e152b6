#include "window/settings_saver.h"

#include <algorithm>

namespace qc {

SettingsSaver::SettingsSaver() {
  pause_.setSingleShot(true);
  pause_.setInterval(kTypingPause);
  // A coarse timer may fire up to 5% early, inside the pause.
  pause_.setTimerType(Qt::PreciseTimer);
  QObject::connect(&pause_, &QTimer::timeout, [this] { Flush(); });
  // One thread: writes stay in the order they were handed over.
  worker_.setMaxThreadCount(1);
}

// Saves still held are for a site that never started: dropped.
SettingsSaver::~SettingsSaver() {
  Flush();
  Wait();
}

void SettingsSaver::SaveWhenTypingPauses(const std::string& key, std::function<void()> save) {
  const auto same = std::find_if(waiting_.begin(), waiting_.end(), [&](const auto& entry) { return entry.first == key; });
  if (same != waiting_.end()) {
    same->second = std::move(save);
  } else {
    waiting_.emplace_back(key, std::move(save));
  }
  pause_.start();
}

void SettingsSaver::SaveNow(const std::string& key, std::function<void()> save) {
  SaveWhenTypingPauses(key, std::move(save));
  Flush();
}

void SettingsSaver::Flush() {
  pause_.stop();
  if (held_) return;
  for (std::function<void()>& save : TakeWaiting()) Queue(std::move(save));
}

void SettingsSaver::SetHeld(bool held) { held_ = held; }

std::vector<std::function<void()>> SettingsSaver::TakeWaiting() {
  std::vector<std::function<void()>> saves;
  saves.reserve(waiting_.size());
  for (auto& entry : waiting_) saves.push_back(std::move(entry.second));
  waiting_.clear();
  return saves;
}

void SettingsSaver::Wait() { worker_.waitForDone(); }

void SettingsSaver::Queue(std::function<void()> save) {
  unwritten_.fetch_add(1);
  worker_.start([this, save = std::move(save)] {
    save();
    unwritten_.fetch_sub(1);
  });
}

}  // namespace qc
