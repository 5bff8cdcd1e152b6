#include "support/fake_ports.h"

#include <utility>

#include "app/date_time.h"
#include "base/text_search.h"

namespace qc::test {

RecordingWindow::RecordingWindow() : texts_(InitialControlTexts()) {}

Text RecordingWindow::ReadText(Control control) {
  std::lock_guard lock(mutex_);
  const auto it = texts_.find(control);
  return it == texts_.end() ? Text() : it->second;
}

void RecordingWindow::WriteText(Control control, const Text& text) {
  std::lock_guard lock(mutex_);
  texts_[control] = text;
  if (keepHistory_) writes_.push_back({false, control, text});
}

bool RecordingWindow::FilterIndexedChecked() {
  std::lock_guard lock(mutex_);
  return filterIndexedChecked_;
}

void RecordingWindow::SetFilterIndexedChecked(bool checked) {
  std::lock_guard lock(mutex_);
  filterIndexedChecked_ = checked;
}

void RecordingWindow::AppendToLog(const Text& entry) {
  std::function<void(const Text&)> observer;
  {
    std::lock_guard lock(mutex_);
    observer = observer_;
    if (keepHistory_) {
      log_ += entry;
      Text message = entry;
      const std::size_t colon = FindText(message, Utf8ToText("："));
      if (colon != std::string_view::npos) message.erase(0, colon + 2);
      while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
      messages_.push_back(message);
      writes_.push_back({true, Control::SiteBox, entry});
    }
  }
  // Outside the lock: the observer may read the window.
  if (observer) observer(entry);
}

void RecordingWindow::ClearLog() {
  std::lock_guard lock(mutex_);
  log_.clear();
}

void RecordingWindow::SetKeepHistory(bool keep) {
  std::lock_guard lock(mutex_);
  keepHistory_ = keep;
}

void RecordingWindow::SetLogObserver(std::function<void(const Text&)> observer) {
  std::lock_guard lock(mutex_);
  observer_ = std::move(observer);
}

Text RecordingWindow::LogText() {
  std::lock_guard lock(mutex_);
  return log_;
}

std::vector<Text> RecordingWindow::LogMessages() {
  std::lock_guard lock(mutex_);
  return messages_;
}

std::vector<RecordingWindow::Write> RecordingWindow::Writes() {
  std::lock_guard lock(mutex_);
  return writes_;
}

std::vector<Text> RecordingWindow::WritesOf(Control control) {
  std::lock_guard lock(mutex_);
  std::vector<Text> texts;
  for (const Write& write : writes_) {
    if (!write.isLog && write.control == control) texts.push_back(write.text);
  }
  return texts;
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
