#include "window/task_view.h"

#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>

#include "app/ports.h"
#include "window/qt_text.h"
#include "window/task_event_signals.h"

namespace qc {
namespace {

// Lines shown per slice: an append of this many to a full box takes a few
// milliseconds.
constexpr qsizetype kLinesPerSlice = 100;
// Lines beyond this many would leave the box as soon as they entered it.
constexpr qsizetype kLinesKept = kLogLineCap / 2;

void SetLabel(QLabel* label, const Text& text) {
  const QString shown = ToQString(text);
  if (label->text() != shown) label->setText(shown);
}

}  // namespace

TaskView::TaskView(const Widgets& widgets, QObject* parent) : QObject(parent), widgets_(widgets) {
  widgets_.log->setMaximumBlockCount(kLogLineCap);
  showTimer_.setSingleShot(true);
  connect(&showTimer_, &QTimer::timeout, this, [this] { ShowWaiting(kLinesPerSlice); });
}

void TaskView::Connect(TaskEventSignals& events) {
  connect(&events, &TaskEventSignals::logged, this, &TaskView::AddLogLine);
  connect(&events, &TaskEventSignals::countersChanged, this, &TaskView::ShowCounters);
  connect(&events, &TaskEventSignals::stateChanged, this, &TaskView::ShowState);
  connect(&events, &TaskEventSignals::filterIndexedOff, this, &TaskView::UntickFilterIndexed);
}

void TaskView::AddLogLine(const QString& line) {
  Event event;
  event.line = line;
  ++waitingLines_;
  Add(std::move(event));
}

void TaskView::ShowCounters(const PushCounters& counters) {
  Event event;
  event.kind = Event::Kind::Counters;
  event.counters = counters;
  Add(std::move(event));
}

// A new state is shown at once, with everything before it: the caption
// says what a click on it does now.
void TaskView::ShowState(TaskState state) {
  Event event;
  event.kind = Event::Kind::State;
  event.state = state;
  Add(std::move(event));
  Flush();
}

void TaskView::UntickFilterIndexed() {
  Event event;
  event.kind = Event::Kind::FilterIndexedOff;
  Add(std::move(event));
  Flush();
}

void TaskView::ClearLog() {
  std::erase_if(waiting_, [](const Event& event) { return event.kind == Event::Kind::Line; });
  waitingLines_ = 0;
  widgets_.log->clear();
}

void TaskView::Flush() { ShowWaiting(std::numeric_limits<qsizetype>::max()); }

void TaskView::Add(Event event) {
  waiting_.push_back(std::move(event));
  if (showTimer_.isActive()) return;
  // Due now, the zero interval still lets the events already waiting in
  // first: they join this showing.
  const qint64 period = kShowPeriod.count();
  const qint64 since = sinceShown_.isValid() ? sinceShown_.elapsed() : period;
  showTimer_.start(static_cast<int>(std::max<qint64>(0, period - since)));
}

// Nothing is painted until the window thread returns to its event loop,
// so within one showing only the end state is seen: one append, the last
// caption, the last counters.
void TaskView::ShowWaiting(qsizetype maxLines) {
  showTimer_.stop();
  qsizetype skip = std::max<qsizetype>(0, waitingLines_ - kLinesKept);
  qsizetype shown = 0;
  QString text;
  QString lastLine;
  std::optional<TaskState> state;
  std::optional<PushCounters> counters;
  bool untick = false;
  while (!waiting_.empty()) {
    Event& event = waiting_.front();
    if (event.kind == Event::Kind::Line) {
      if (skip > 0) {
        --skip;
      } else if (shown == maxLines) {
        break;
      } else {
        // Each entry is its line and an empty line after it.
        if (shown++ > 0) text += QLatin1Char('\n');
        text += QString(event.line).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        text += QLatin1Char('\n');
        lastLine = std::move(event.line);
      }
      --waitingLines_;
    } else if (event.kind == Event::Kind::State) {
      state = event.state;
    } else if (event.kind == Event::Kind::Counters) {
      counters = event.counters;
    } else {
      untick = true;
    }
    waiting_.pop_front();
  }
  AppendLines(text, lastLine);
  if (counters) ApplyCounters(*counters);
  if (state) widgets_.startButton->setText(ToQString(CaptionOf(*state)));
  if (untick) widgets_.filterIndexed->setChecked(false);
  // The rest of a burst: after the window's other events, not a period.
  if (!waiting_.empty()) showTimer_.start(0);
}

void TaskView::AppendLines(const QString& text, const QString& lastLine) {
  if (text.isEmpty()) return;
  widgets_.log->appendPlainText(text);
  // Log lines quote what crawled pages hold; the label shows plain text.
  widgets_.statusMessage->setText(lastLine);
  sinceShown_.start();
}

void TaskView::ApplyCounters(const PushCounters& counters) {
  const CounterTexts texts = CounterTextsOf(counters);
  SetLabel(widgets_.progress, texts.progress);
  SetLabel(widgets_.success, texts.success);
  SetLabel(widgets_.submitted, texts.submitted);
  SetLabel(widgets_.remain, texts.remain);
}

}  // namespace qc
