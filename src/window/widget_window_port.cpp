#include "window/widget_window_port.h"

#include <QCheckBox>
#include <QStringList>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QThread>
#include <QWidget>

#include <iterator>
#include <utility>

#include "base/encoding.h"

namespace qc {

QString ToQString(const Text& text) { return QString::fromStdU16String(TextToUtf16(text)); }

Text FromQString(const QString& text) { return Utf16ToTextUnits(text.toStdU16String()); }

namespace {

// An entry arrives as "time：message\r\n\r\n"; the box shows it as its
// line and an empty line after it.
QString LogLines(const Text& entry) {
  QString lines = ToQString(entry);
  lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  if (lines.endsWith(QLatin1Char('\n'))) lines.chop(1);
  return lines;
}

// Writes applied per turn of the event loop.
constexpr std::size_t kWritesPerSlice = 2000;

}  // namespace

WidgetWindowPort::WidgetWindowPort() : texts_(InitialControlTexts()) {}

void WidgetWindowPort::Bind(Control control, QWidget* widget) {
  // Log lines quote what crawled pages hold: never read them as markup.
  if (auto* label = qobject_cast<QLabel*>(widget)) label->setTextFormat(Qt::PlainText);
  widgets_[control] = widget;
}

void WidgetWindowPort::BindFilterIndexed(QCheckBox* box) { filterIndexedBox_ = box; }

void WidgetWindowPort::BindLog(QPlainTextEdit* log) {
  log_ = log;
  log_->setMaximumBlockCount(kLogLineCap);
}

Text WidgetWindowPort::ReadText(Control control) {
  std::lock_guard lock(mutex_);
  const auto it = texts_.find(control);
  return it == texts_.end() ? Text() : it->second;
}

bool WidgetWindowPort::FilterIndexedChecked() {
  std::lock_guard lock(mutex_);
  return filterIndexed_;
}

void WidgetWindowPort::WriteText(Control control, const Text& text) {
  Write write;
  write.kind = Kind::SetText;
  write.control = control;
  write.text = text;
  Queue(std::move(write));
}

void WidgetWindowPort::SetFilterIndexedChecked(bool checked) {
  Write write;
  write.kind = Kind::SetChecked;
  write.checked = checked;
  Queue(std::move(write));
}

void WidgetWindowPort::AppendToLog(const Text& entry) {
  Write write;
  write.kind = Kind::Append;
  write.text = entry;
  Queue(std::move(write));
}

void WidgetWindowPort::ClearLog() {
  Write write;
  write.kind = Kind::Clear;
  Queue(std::move(write));
}

void WidgetWindowPort::Queue(Write write) {
  bool wasEmpty = false;
  {
    std::lock_guard lock(mutex_);
    write.serial = nextSerial_++;
    // The copy changes with the write, so a read right after it sees it,
    // whichever thread reads.
    if (write.kind == Kind::SetText) {
      texts_[write.control] = write.text;
      latestWrite_[write.control] = write.serial;
    } else if (write.kind == Kind::SetChecked) {
      filterIndexed_ = write.checked;
      latestCheckedWrite_ = write.serial;
    }
    wasEmpty = pending_.empty();
    pending_.push_back(std::move(write));
  }
  if (QThread::currentThread() == thread()) {
    ApplyPending();
  } else if (wasEmpty) {
    // One wake-up per batch: later writes join the queue it will apply.
    QMetaObject::invokeMethod(this, [this] { ApplyPending(); }, Qt::QueuedConnection);
  }
}

void WidgetWindowPort::ApplyPending() {
  // A slice at a time: after a burst of writes (or a window thread that
  // was kept off the CPU) the rest waits behind the user's input and the
  // timers instead of blocking them.
  std::deque<Write> batch;
  bool more = false;
  {
    std::lock_guard lock(mutex_);
    if (pending_.size() <= kWritesPerSlice) {
      batch.swap(pending_);
    } else {
      const auto end = pending_.begin() + kWritesPerSlice;
      batch.assign(std::make_move_iterator(pending_.begin()), std::make_move_iterator(end));
      pending_.erase(pending_.begin(), end);
      more = true;
    }
  }
  if (more) QMetaObject::invokeMethod(this, [this] { ApplyPending(); }, Qt::QueuedConnection);
  // Nothing is painted while a slice is applied, so only its end state is
  // ever seen: the log lines after its last clear, in one call, and the
  // last text of each control.
  bool clear = false;
  QStringList lines;
  std::map<Control, const Write*> lastText;
  const Write* lastChecked = nullptr;
  for (const Write& write : batch) {
    switch (write.kind) {
      case Kind::Append:
        lines.append(LogLines(write.text));
        break;
      case Kind::Clear:
        clear = true;
        lines.clear();
        break;
      case Kind::SetText:
        lastText[write.control] = &write;
        break;
      case Kind::SetChecked:
        lastChecked = &write;
        break;
    }
  }
  if (log_) {
    if (clear) log_->clear();
    // Lines the box would drop at once are not worth laying out.
    const qsizetype keep = kLogLineCap / 2;
    if (lines.size() > keep) lines.erase(lines.begin(), lines.end() - keep);
    if (!lines.isEmpty()) log_->appendPlainText(lines.join(QLatin1Char('\n')));
  }
  for (const auto& [control, write] : lastText) ApplyText(*write);
  if (lastChecked) ApplyChecked(*lastChecked);
}

void WidgetWindowPort::ApplyText(const Write& write) {
  {
    // A user's edit made between the write and now is overwritten on the
    // screen, so the copy takes the write back too, unless a newer write
    // is already on its way.
    std::lock_guard lock(mutex_);
    if (latestWrite_[write.control] == write.serial) texts_[write.control] = write.text;
  }
  const auto it = widgets_.find(write.control);
  if (it == widgets_.end() || !it->second) return;
  QWidget* widget = it->second;
  const QString text = ToQString(write.text);
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
    if (edit->text() != text) edit->setText(text);
  } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
    button->setText(text);
  } else if (auto* label = qobject_cast<QLabel*>(widget)) {
    label->setText(text);
  } else {
    widget->setWindowTitle(text);
  }
}

void WidgetWindowPort::ApplyChecked(const Write& write) {
  {
    std::lock_guard lock(mutex_);
    if (latestCheckedWrite_ == write.serial) filterIndexed_ = write.checked;
  }
  if (filterIndexedBox_) filterIndexedBox_->setChecked(write.checked);
}

void WidgetWindowPort::UserEdited(Control control, const QString& text) {
  std::lock_guard lock(mutex_);
  texts_[control] = FromQString(text);
}

void WidgetWindowPort::UserSetFilterIndexed(bool checked) {
  std::lock_guard lock(mutex_);
  filterIndexed_ = checked;
}

}  // namespace qc
