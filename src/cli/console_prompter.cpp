/*
 * Collects every message and question in the order shown, under one lock; each question is
 * answered No.
 */
#include "cli/console_prompter.h"

namespace qc {

void ConsolePrompter::ShowMessage(const Text& text, const Text&, MessageIcon) {
  std::lock_guard lock(mutex_);
  messages_.push_back(text);
}

bool ConsolePrompter::AskYesNo(const Text& text, const Text&) {
  std::lock_guard lock(mutex_);
  messages_.push_back(text);
  return false;
}

// A copy, so printing it needs no lock.
std::vector<Text> ConsolePrompter::Messages() {
  std::lock_guard lock(mutex_);
  return messages_;
}

}  // namespace qc
