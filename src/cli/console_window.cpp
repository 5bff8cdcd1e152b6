/*
 * Holds the window's control texts in a map under one lock, seeded by InitialControlTexts, and
 * hands each log entry to the given callback; the prompter's methods here keep every message and
 * answer No.
 */
#include "cli/console_window.h"

#include <utility>

namespace qc {

ConsoleWindow::ConsoleWindow(std::function<void(const Text&)> onLogEntry)
    : texts_(InitialControlTexts()), onLogEntry_(std::move(onLogEntry)) {}

Text ConsoleWindow::ReadText(Control control) {
  std::lock_guard lock(mutex_);
  const auto it = texts_.find(control);
  // A control not in the map reads as an empty text, and the lookup adds no entry for it.
  return it == texts_.end() ? Text() : it->second;
}

void ConsoleWindow::WriteText(Control control, const Text& text) {
  std::lock_guard lock(mutex_);
  texts_[control] = text;
}

bool ConsoleWindow::FilterIndexedChecked() {
  std::lock_guard lock(mutex_);
  return filterIndexedChecked_;
}

void ConsoleWindow::SetFilterIndexedChecked(bool checked) {
  std::lock_guard lock(mutex_);
  filterIndexedChecked_ = checked;
}

void ConsoleWindow::AppendToLog(const Text& entry) {
  // With no callback the entry is dropped.
  if (onLogEntry_) onLogEntry_(entry);
}

void ConsolePrompter::ShowMessage(const Text& text, const Text&, MessageIcon) {
  std::lock_guard lock(mutex_);
  messages_.push_back(text);
}

bool ConsolePrompter::AskYesNo(const Text& text, const Text&) {
  std::lock_guard lock(mutex_);
  messages_.push_back(text);
  return false;
}

std::vector<Text> ConsolePrompter::Messages() {
  std::lock_guard lock(mutex_);
  return messages_;
}

}  // namespace qc
