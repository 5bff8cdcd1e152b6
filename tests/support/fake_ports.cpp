/*
 * Implements recording and scripted ports for tests. `RecordingEvents` always tracks the latest
 * state, counters and the filter switch-off, and keeps the full event list only while history is
 * on. Its queries copy under the lock and then filter. `ScriptedPrompter` records every box shown
 * and answers questions from a queue. `ManualClock::At` turns calendar fields into an OLE date.
 */
#include "support/fake_ports.h"

#include <utility>

#include "app/activity_log.h"
#include "app/date_time.h"

namespace qc::test {

void RecordingEvents::Record(Event event) {
  std::lock_guard lock(mutex_);
  // The latest values are updated even with history off, so `State`, `Counters` and
  // `CounterLabels` work without it.
  if (event.kind == Kind::State) state_ = event.state;
  if (event.kind == Kind::Counters) {
    counters_ = event.counters;
    countersHeard_ = true;
  }
  if (event.kind == Kind::FilterIndexedOff) filterIndexedOff_ = true;
  // With history off, `LogMessages`, `States`, `Outcomes`, `Progress` and `LogText` see none of
  // this event.
  if (keepHistory_) events_.push_back(std::move(event));
}

void RecordingEvents::OnLog(const LogEntry& entry) {
  // The observer is copied under the lock, so a concurrent `SetLogObserver` cannot swap it
  // mid-call. It runs after `Record`, so the entry is already stored when it does.
  std::function<void(const LogEntry&)> observer;
  {
    std::lock_guard lock(mutex_);
    observer = observer_;
  }
  Record({.kind = Kind::Log, .log = entry});
  // Outside the lock: the observer may read the recorder.
  if (observer) observer(entry);
}

void RecordingEvents::OnStateChanged(TaskState state) { Record({.kind = Kind::State, .state = state}); }

void RecordingEvents::OnCounters(const PushCounters& counters) { Record({.kind = Kind::Counters, .counters = counters}); }

void RecordingEvents::OnOutcome(const PushOutcome& outcome) { Record({.kind = Kind::Outcome, .outcome = outcome}); }

void RecordingEvents::OnProgress(const CrawlProgress& progress) { Record({.kind = Kind::Progress, .progress = progress}); }

void RecordingEvents::OnFilterIndexedOff() { Record({.kind = Kind::FilterIndexedOff}); }

// Target outcomes bypass `Record`, so they are kept whether or not history is on.
void RecordingEvents::OnTargetOutcome(const TargetOutcome& outcome) {
  std::lock_guard lock(mutex_);
  targetOutcomes_.push_back(outcome);
}

std::vector<TargetOutcome> RecordingEvents::TargetOutcomes() {
  std::lock_guard lock(mutex_);
  return targetOutcomes_;
}

void RecordingEvents::SetLogObserver(std::function<void(const LogEntry&)> observer) {
  std::lock_guard lock(mutex_);
  observer_ = std::move(observer);
}

void RecordingEvents::SetKeepHistory(bool keep) {
  std::lock_guard lock(mutex_);
  keepHistory_ = keep;
}

// Iterates over the copy from `Events()`, so `field` runs without the lock held.
template <typename T, typename Field>
std::vector<T> RecordingEvents::Collect(Kind kind, Field field) {
  std::vector<T> values;
  for (const Event& event : Events()) {
    if (event.kind == kind) values.push_back(field(event));
  }
  return values;
}

std::vector<RecordingEvents::Event> RecordingEvents::Events() {
  std::lock_guard lock(mutex_);
  return events_;
}

Text RecordingEvents::LogText() {
  Text text;
  for (const Event& event : Events()) {
    // Each entry is followed by a blank line, so entries are separated by two CRLFs.
    if (event.kind == Kind::Log) text += FormatLogEntry(event.log) + "\r\n\r\n";
  }
  return text;
}

std::vector<Text> RecordingEvents::LogMessages() {
  return Collect<Text>(Kind::Log, [](const Event& event) { return event.log.message; });
}

std::vector<TaskState> RecordingEvents::States() {
  return Collect<TaskState>(Kind::State, [](const Event& event) { return event.state; });
}

std::vector<Text> RecordingEvents::Captions() {
  std::vector<Text> captions;
  for (TaskState state : States()) captions.push_back(CaptionOf(state));
  return captions;
}

TaskState RecordingEvents::State() {
  std::lock_guard lock(mutex_);
  return state_;
}

PushCounters RecordingEvents::Counters() {
  std::lock_guard lock(mutex_);
  return counters_;
}

CounterTexts RecordingEvents::CounterLabels() {
  std::lock_guard lock(mutex_);
  PushCounters counters = counters_;
  // Until some counters event arrives, "remain" shows "0" rather than the default of
  // `PushCounters`.
  if (!countersHeard_) counters.remain = "0";
  return CounterTextsOf(counters);
}

std::vector<PushOutcome> RecordingEvents::Outcomes() {
  return Collect<PushOutcome>(Kind::Outcome, [](const Event& event) { return event.outcome; });
}

std::vector<CrawlProgress> RecordingEvents::Progress() {
  return Collect<CrawlProgress>(Kind::Progress, [](const Event& event) { return event.progress; });
}

bool RecordingEvents::FilterIndexedSwitchedOff() {
  std::lock_guard lock(mutex_);
  return filterIndexedOff_;
}

void ScriptedPrompter::ShowMessage(const Text& text, const Text& title, MessageIcon icon) {
  std::lock_guard lock(mutex_);
  shown_.push_back({text, title, icon, false});
}

bool ScriptedPrompter::AskYesNo(const Text& text, const Text& title) {
  return AskYesNoWithIcon(text, title, MessageIcon::Question);
}

bool ScriptedPrompter::AskYesNoWithIcon(const Text& text, const Text& title, MessageIcon icon) {
  std::lock_guard lock(mutex_);
  shown_.push_back({text, title, icon, true});
  // An unscripted question is still recorded as asked, and it is answered no.
  if (answers_.empty()) return false;
  const bool yes = answers_.front();
  answers_.pop_front();
  return yes;
}

void ScriptedPrompter::QueueAnswer(bool yes) {
  std::lock_guard lock(mutex_);
  answers_.push_back(yes);
}

std::vector<ScriptedPrompter::Shown> ScriptedPrompter::ShownBoxes() {
  std::lock_guard lock(mutex_);
  return shown_;
}

double ManualClock::At(int year, int month, int day, int hour, int minute, int second) {
  DateTimeFields fields;
  fields.year = year;
  fields.month = month;
  fields.day = day;
  fields.hour = hour;
  fields.minute = minute;
  fields.second = second;
  // Fields that do not form a valid date give 0.
  return OleDateFromFields(fields).value_or(0);
}

}  // namespace qc::test
