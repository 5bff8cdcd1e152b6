// The window port over Qt widgets.
//
// The worker must never wait for the window thread, and the window thread
// must see the core's writes in the order they were made. So the port keeps
// a copy of every control's text under a lock (reads take it from there),
// and every write goes into one queue that the window thread applies in
// order. A write made on the window thread applies the queue at once, so
// the widgets already show it when the handler returns.
//
// Writes from the core set widgets without firing their change handlers:
// the window listens only to signals that mean a user's edit (textEdited,
// clicked), which a program's setText/setChecked never emits.
#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>

#include "app/ports.h"

class QCheckBox;
class QPlainTextEdit;
class QWidget;

namespace qc {

// How many lines the log box keeps: the oldest go first. Every entry takes
// two lines (its text and the empty line after it), so this is about 5,000
// entries — hours of a busy task, and a box that stays quick to scroll.
inline constexpr int kLogLineCap = 10000;

// GBK texts of the core and the window's UTF-16.
QString ToQString(const Text& text);
Text FromQString(const QString& text);

class WidgetWindowPort final : public QObject, public WindowPort {
 public:
  // Lives on the window thread; the widgets belong to the window.
  WidgetWindowPort();

  // Where each control's text goes. A control without a widget only keeps
  // its text in the copy.
  void Bind(Control control, QWidget* widget);
  void BindFilterIndexed(QCheckBox* box);
  void BindLog(QPlainTextEdit* log);

  // WindowPort; any thread.
  Text ReadText(Control control) override;
  void WriteText(Control control, const Text& text) override;
  bool FilterIndexedChecked() override;
  void SetFilterIndexedChecked(bool checked) override;
  void AppendToLog(const Text& entry) override;
  void ClearLog() override;

  // A user's edit of a box or a click on the check box; window thread.
  void UserEdited(Control control, const QString& text);
  void UserSetFilterIndexed(bool checked);

  // Applies every queued write now; window thread.
  void ApplyPending();

 private:
  enum class Kind { SetText, SetChecked, Append, Clear };
  struct Write {
    Kind kind = Kind::SetText;
    Control control = Control::SiteBox;
    Text text;
    bool checked = false;
    std::uint64_t serial = 0;
  };

  void Queue(Write write);
  void ApplyText(const Write& write);
  void ApplyChecked(const Write& write);

  std::map<Control, QWidget*> widgets_;
  QCheckBox* filterIndexedBox_ = nullptr;
  QPlainTextEdit* log_ = nullptr;

  std::mutex mutex_;
  std::map<Control, Text> texts_;
  bool filterIndexed_ = false;
  // The serial of the latest write per control: a queued write that is
  // applied after a newer one was made must not roll the copy back.
  std::map<Control, std::uint64_t> latestWrite_;
  std::uint64_t latestCheckedWrite_ = 0;
  std::uint64_t nextSerial_ = 1;
  std::deque<Write> pending_;
};

}  // namespace qc
