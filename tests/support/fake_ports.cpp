#include "support/fake_ports.h"

#include <utility>

#include "app/activity_log.h"
#include "app/date_time.h"

namespace qc::test {

void RecordingEvents::Record(Event event) {
  std::lock_guard lock(mutex_);
  if (event.kind == Kind::State) state_ = event.state;
  if (event.kind == Kind::Counters) {
    counters_ = event.counters;
    countersHeard_ = true;
  }
  if (event.kind == Kind::FilterIndexedOff) filterIndexedOff_ = true;
  if (keepHistory_) events_.push_back(std::move(event));
}

void RecordingEvents::OnLog(const LogEntry& entry) {
  std::function<void(const LogEntry&)> observer;
  {
    std::lock_guard lock(mutex_);
    observer = observer_;
  }
  Event event;
  event.kind = Kind::Log;
  event.log = entry;
  Record(std::move(event));
  // Outside the lock: the observer may read the recorder.
  if (observer) observer(entry);
}

void RecordingEvents::OnStateChanged(TaskState state) {
  Event event;
  event.kind = Kind::State;
  event.state = state;
  Record(std::move(event));
}

void RecordingEvents::OnCounters(const PushCounters& counters) {
  Event event;
  event.kind = Kind::Counters;
  event.counters = counters;
  Record(std::move(event));
}

void RecordingEvents::OnOutcome(const PushOutcome& outcome) {
  Event event;
  event.kind = Kind::Outcome;
  event.outcome = outcome;
  Record(std::move(event));
}

void RecordingEvents::OnProgress(const CrawlProgress& progress) {
  Event event;
  event.kind = Kind::Progress;
  event.progress = progress;
  Record(std::move(event));
}

void RecordingEvents::OnFilterIndexedOff() {
  Event event;
  event.kind = Kind::FilterIndexedOff;
  Record(std::move(event));
}

void RecordingEvents::SetLogObserver(std::function<void(const LogEntry&)> observer) {
  std::lock_guard lock(mutex_);
  observer_ = std::move(observer);
}

void RecordingEvents::SetKeepHistory(bool keep) {
  std::lock_guard lock(mutex_);
  keepHistory_ = keep;
}

std::vector<RecordingEvents::Event> RecordingEvents::Events() {
  std::lock_guard lock(mutex_);
  return events_;
}

Text RecordingEvents::LogText() {
  Text text;
  for (const Event& event : Events()) {
    if (event.kind == Kind::Log) text += FormatLogEntry(event.log) + "\r\n\r\n";
  }
  return text;
}

std::vector<Text> RecordingEvents::LogMessages() {
  std::vector<Text> messages;
  for (const Event& event : Events()) {
    if (event.kind == Kind::Log) messages.push_back(event.log.message);
  }
  return messages;
}

std::vector<TaskState> RecordingEvents::States() {
  std::vector<TaskState> states;
  for (const Event& event : Events()) {
    if (event.kind == Kind::State) states.push_back(event.state);
  }
  return states;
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
  if (!countersHeard_) counters.remain = "0";
  return CounterTextsOf(counters);
}

std::vector<PushOutcome> RecordingEvents::Outcomes() {
  std::vector<PushOutcome> outcomes;
  for (const Event& event : Events()) {
    if (event.kind == Kind::Outcome) outcomes.push_back(event.outcome);
  }
  return outcomes;
}

std::vector<CrawlProgress> RecordingEvents::Progress() {
  std::vector<CrawlProgress> progress;
  for (const Event& event : Events()) {
    if (event.kind == Kind::Progress) progress.push_back(event.progress);
  }
  return progress;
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
  return OleDateFromFields(fields).value_or(0);
}

}  // namespace qc::test
