// What the task's events change in the window: the log box (its lines
// coloured by their kind: failures red, warnings amber, skipped URLs grey),
// the status bar's last line, the start button's caption, the four counter labels and
// the indexed-filter box. Window thread only.
//
// Events wait in arrival order and are shown together, at most once per
// kShowPeriod: one append for the lines, one text per label. An append to
// a full box costs milliseconds, and a label's new text costs a layout of
// the window, so a task that logs every few milliseconds would otherwise
// keep the window thread busy. A burst is shown a slice of lines at a
// time, with the window's other events let in between. A change of state
// or of the filter box is shown at once. Events are shown in their order:
// the caption never announces a state before the lines that came before
// it.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <deque>
#include <vector>

#include "app/task_events.h"
#include "engine/task_summary.h"

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace qc {

class TaskEventSignals;
class LogKindHighlighter;

// How many lines the log box keeps: the oldest go first. Every entry takes
// two lines (its text and the empty line after it), so this is about 5,000
// entries — hours of a busy task, and a box that stays quick to scroll.
inline constexpr int kLogLineCap = 10000;

// The summary beside the counters when a task ends: its counts at Baidu's
// interface, the failures by reason, a common cause, then each further
// target's counts and failures.
QStringList SummaryLines(const TaskSummary& summary);

class TaskView final : public QObject {
 public:
  static constexpr std::chrono::milliseconds kShowPeriod{25};

  struct Widgets {
    QPlainTextEdit* log = nullptr;
    QLabel* statusMessage = nullptr;
    QPushButton* startButton = nullptr;
    QLabel* progress = nullptr;
    QLabel* success = nullptr;
    QLabel* submitted = nullptr;
    QLabel* remain = nullptr;
    QCheckBox* filterIndexed = nullptr;
  };

  TaskView(const Widgets& widgets, QObject* parent);

  // Takes the events of `events` from now on.
  void Connect(TaskEventSignals& events);

  void AddLogLine(const QString& line, LogKind kind = LogKind::Info);
  void ShowCounters(const PushCounters& counters);
  void ShowState(TaskState state);
  // The search engine's security check switched the indexed check off for
  // this run; the box shows it, the settings file keeps its value.
  void UntickFilterIndexed();
  // The clear-log button's Yes: the box empties, with the lines not shown
  // yet; the status bar keeps its line.
  void ClearLog();
  // Shows everything waiting, now.
  void Flush();
  // What the task that runs, or ran last, came to at every target so far:
  // counted from its outcomes as they arrive, from its start on.
  TaskSummary Summary() const { return summary_.Summary(); }

 private:
  struct Event {
    enum class Kind { Line, State, Counters, FilterIndexedOff };
    Kind kind = Kind::Line;
    QString line;
    LogKind logKind = LogKind::Info;
    TaskState state = TaskState::Idle;
    PushCounters counters;
  };

  void Add(Event event);
  void ShowWaiting(qsizetype maxLines);
  void AppendLines(const QString& text, const QString& lastLine, std::vector<LogKind> kinds);
  void ApplyCounters(const PushCounters& counters);

  Widgets widgets_;
  TaskSummaryCounter summary_;
  bool taskRunning_ = false;  // as the states heard say
  LogKindHighlighter* highlighter_ = nullptr;  // owned by the log box's document
  std::deque<Event> waiting_;
  qsizetype waitingLines_ = 0;
  QTimer showTimer_;
  QElapsedTimer sinceShown_;
};

}  // namespace qc
