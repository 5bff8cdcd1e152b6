#include "window/task_view.h"

#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSyntaxHighlighter>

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

// Lines of failures in red, warnings in amber, skipped URLs in grey; the
// rest in the box's own colour.
std::optional<QColor> ColourOf(LogKind kind) {
  switch (kind) {
    case LogKind::Failure: return QColor(0xc0, 0, 0);
    case LogKind::Warning: return QColor(0xa0, 0x50, 0);
    case LogKind::Skipped: return QColor(0x70, 0x70, 0x70);
    default: return std::nullopt;
  }
}

// The lines `text` takes in the box: QTextCursor::insertText starts a new
// one at each of these.
std::size_t LinesOf(const QString& text) {
  std::size_t lines = 1;
  for (const QChar c : text) {
    if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::ParagraphSeparator) ++lines;
  }
  return lines;
}

}  // namespace

// Colours each line of the log box by the kind of the entry it shows. The
// kind travels with the line into the box: TaskView hands the kinds of the
// lines it appends, one per line, before the append, and each new line
// (a block never highlighted: state -1) takes the next one as it is first
// highlighted, which Qt does at once and in the document's order. A
// line keeps its kind as its block state for any later highlighting.
class LogKindHighlighter final : public QSyntaxHighlighter {
 public:
  using QSyntaxHighlighter::QSyntaxHighlighter;

  void BeginAppend(std::vector<LogKind> kinds) {
    kinds_ = std::move(kinds);
    next_ = 0;
  }
  void EndAppend() { kinds_.clear(); }

 protected:
  void highlightBlock(const QString& text) override {
    int state = currentBlockState();
    if (state < 0) {
      if (next_ >= kinds_.size()) return;
      state = static_cast<int>(kinds_[next_++]);
      setCurrentBlockState(state);
    }
    const std::optional<QColor> colour = ColourOf(static_cast<LogKind>(state));
    if (!colour || text.isEmpty()) return;
    QTextCharFormat format;
    format.setForeground(*colour);
    setFormat(0, static_cast<int>(text.size()), format);
  }

 private:
  std::vector<LogKind> kinds_;
  std::size_t next_ = 0;
};

TaskView::TaskView(const Widgets& widgets, QObject* parent) : QObject(parent), widgets_(widgets) {
  widgets_.log->setMaximumBlockCount(kLogLineCap);
  highlighter_ = new LogKindHighlighter(widgets_.log->document());
  showTimer_.setSingleShot(true);
  connect(&showTimer_, &QTimer::timeout, this, [this] { ShowWaiting(kLinesPerSlice); });
}

QStringList SummaryLines(const TaskSummary& summary) {
  QStringList lines{ToQString(SummaryCountsLine(summary))};
  for (const Text& line : SummaryReasonLines(summary)) lines << ToQString(line);
  const Text cause = CommonCauseLine(summary);
  if (!cause.empty()) lines << ToQString(cause);
  for (const Text& line : TargetSummaryLines(summary)) lines << ToQString(line);
  return lines;
}

void TaskView::Connect(TaskEventSignals& events) {
  connect(&events, &TaskEventSignals::logged, this, &TaskView::AddLogLine);
  connect(&events, &TaskEventSignals::outcomeKnown, this, [this](const PushOutcome& outcome) { summary_.Add(outcome); });
  connect(&events, &TaskEventSignals::targetOutcomeKnown, this,
          [this](const TargetOutcome& outcome) { summary_.Add(outcome); });
  connect(&events, &TaskEventSignals::countersChanged, this, &TaskView::ShowCounters);
  connect(&events, &TaskEventSignals::stateChanged, this, &TaskView::ShowState);
  connect(&events, &TaskEventSignals::filterIndexedOff, this, &TaskView::UntickFilterIndexed);
}

void TaskView::AddLogLine(const QString& line, LogKind kind) {
  Event event;
  event.line = line;
  event.logKind = kind;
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
  // A new task counts from zero; the last one's summary stays until then.
  if (!taskRunning_ && state != TaskState::Idle) summary_.Clear();
  taskRunning_ = state != TaskState::Idle;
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
  std::vector<LogKind> kinds;  // of each line appended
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
        const QString entry = QString(event.line).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        text += entry;
        text += QLatin1Char('\n');
        kinds.insert(kinds.end(), LinesOf(entry), event.logKind);
        kinds.push_back(LogKind::Info);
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
  AppendLines(text, lastLine, std::move(kinds));
  if (counters) ApplyCounters(*counters);
  if (state) widgets_.startButton->setText(ToQString(CaptionOf(*state)));
  if (untick) widgets_.filterIndexed->setChecked(false);
  // The rest of a burst: after the window's other events, not a period.
  if (!waiting_.empty()) showTimer_.start(0);
}

void TaskView::AppendLines(const QString& text, const QString& lastLine, std::vector<LogKind> kinds) {
  if (text.isEmpty()) return;
  highlighter_->BeginAppend(std::move(kinds));
  widgets_.log->appendPlainText(text);
  highlighter_->EndAppend();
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
