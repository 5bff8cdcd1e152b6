// Fake ports for the tests: a sink that records every event, message boxes
// that answer from a script, and a clock the test sets. All three may be
// used from several threads at once.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "app/ports.h"
#include "engine/push_outcome.h"

namespace qc::test {

// Records every event of the core, in the order they came, from any
// number of threads.
class RecordingEvents final : public TaskEvents {
 public:
  enum class Kind { Log, State, Counters, Outcome, Progress, FilterIndexedOff };
  struct Event {
    Kind kind = Kind::Log;
    LogEntry log{};
    TaskState state = TaskState::Idle;
    PushCounters counters{};
    PushOutcome outcome{};
    CrawlProgress progress{};
  };

  void OnLog(const LogEntry& entry) override;
  void OnStateChanged(TaskState state) override;
  void OnCounters(const PushCounters& counters) override;
  void OnOutcome(const PushOutcome& outcome) override;
  void OnProgress(const CrawlProgress& progress) override;
  void OnFilterIndexedOff() override;
  void OnTargetOutcome(const TargetOutcome& outcome) override;

  // Called with every log entry as it comes (on the logging thread).
  void SetLogObserver(std::function<void(const LogEntry& entry)> observer);
  // Whether events are kept (on by default; the tests read them). A
  // front end that passes entries on through the observer turns it off,
  // so that a long run does not hold every event it ever had.
  void SetKeepHistory(bool keep);

  std::vector<Event> Events();
  // The log as the window's log box shows it: "time：message" lines, each
  // followed by an empty line ("\r\n\r\n").
  Text LogText();
  // The messages of the entries so far, oldest first.
  std::vector<Text> LogMessages();
  // The states the task went through, and the start button's captions.
  std::vector<TaskState> States();
  std::vector<Text> Captions();
  // The latest state (Idle before any).
  TaskState State();
  // The latest counters, and the labels that show them (the window's
  // initial labels, all at zero, before any).
  PushCounters Counters();
  CounterTexts CounterLabels();
  std::vector<PushOutcome> Outcomes();
  std::vector<CrawlProgress> Progress();
  bool FilterIndexedSwitchedOff();
  // The outcomes at the targets beside Baidu's interface, in order.
  std::vector<TargetOutcome> TargetOutcomes();

 private:
  void Record(Event event);
  // One field of every event of `kind`, in order.
  template <typename T, typename Field>
  std::vector<T> Collect(Kind kind, Field field);

  std::mutex mutex_;
  std::vector<Event> events_;
  TaskState state_ = TaskState::Idle;
  PushCounters counters_;
  bool countersHeard_ = false;
  bool filterIndexedOff_ = false;
  std::function<void(const LogEntry&)> observer_;
  bool keepHistory_ = true;
  std::vector<TargetOutcome> targetOutcomes_;
};

// Answers Yes/No questions from a script; records every box shown.
class ScriptedPrompter final : public Prompter {
 public:
  struct Shown {
    Text text;
    Text title;
    MessageIcon icon = MessageIcon::None;
    bool question = false;
  };

  void ShowMessage(const Text& text, const Text& title, MessageIcon icon) override;
  // Takes the next scripted answer; No when the script is used up.
  bool AskYesNo(const Text& text, const Text& title) override;
  // Recorded with the icon asked for (AskYesNo records Question).
  bool AskYesNoWithIcon(const Text& text, const Text& title, MessageIcon icon) override;

  void QueueAnswer(bool yes);
  std::vector<Shown> ShownBoxes();

 private:
  std::mutex mutex_;
  std::deque<bool> answers_;
  std::vector<Shown> shown_;
};

// A clock that shows what it was set to; tests move it across midnight.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(double oleDate = 0) : now_(oleDate) {}
  double Now() const override { return now_.load(); }
  void Set(double oleDate) { now_.store(oleDate); }
  // An OLE date from calendar fields (local time).
  static double At(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

 private:
  std::atomic<double> now_;
};

}  // namespace qc::test
