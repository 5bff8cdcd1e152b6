// Writes the user's changes to the settings file off the window thread.
// Each write replaces the file whole and syncs it, which a slow disk makes
// a matter of tens of milliseconds: too long for a keystroke.
//
// A typed change is saved once the typing pauses (kTypingPause after the
// last key); a later change of the same setting replaces one still
// waiting, so the file ends with the last value. A click is saved at once.
// Saves are written one at a time by one worker, in the order they were
// handed over, and a save made later never lands before an earlier one.
//
// Held, the saves wait however long the typing pauses, and a flush leaves
// them waiting: the window holds them while its site box names another
// site than the one whose file they would go to, and hands them over to
// that site's profile (TakeWaiting) when it starts there.
//
// Window thread, except Wait.
#pragma once

#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace qc {

class SettingsSaver final {
 public:
  static constexpr std::chrono::milliseconds kTypingPause{300};

  SettingsSaver();
  // Hands over what waits and waits until it is written.
  ~SettingsSaver();
  SettingsSaver(const SettingsSaver&) = delete;
  SettingsSaver& operator=(const SettingsSaver&) = delete;

  // `save` writes the setting named `key` as typed; it runs on the worker.
  void SaveWhenTypingPauses(const std::string& key, std::function<void()> save);
  // The same, handed over at once together with every save still waiting.
  void SaveNow(const std::string& key, std::function<void()> save);
  // Hands every waiting save to the worker now (a task starts, the window
  // closes).
  void Flush();
  // Blocks until every save handed over has been written; any thread.
  void Wait();
  // While held, Flush (and so the pause and SaveNow) hands nothing over.
  void SetHeld(bool held);
  bool Held() const { return held_; }
  // The saves waiting, in the order they were first made; none waits after.
  std::vector<std::function<void()>> TakeWaiting();
  // Nothing waits and nothing is being written.
  bool Settled() const { return waiting_.empty() && unwritten_.load() == 0; }

 private:
  void Queue(std::function<void()> save);

  QTimer pause_;
  std::vector<std::pair<std::string, std::function<void()>>> waiting_;
  QThreadPool worker_;
  std::atomic<int> unwritten_{0};
  bool held_ = false;
};

}  // namespace qc
