// The console front end's ports: the controls as texts in memory, every log
// entry handed on as it comes (nothing kept, so a long run stays small), and
// message boxes collected for the terminal.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "app/ports.h"

namespace qc {

class ConsoleWindow final : public WindowPort {
 public:
  // `onLogEntry` gets every entry, on the thread that logged it.
  explicit ConsoleWindow(std::function<void(const Text& entry)> onLogEntry);

  Text ReadText(Control control) override;
  void WriteText(Control control, const Text& text) override;
  bool FilterIndexedChecked() override;
  void SetFilterIndexedChecked(bool checked) override;
  void AppendToLog(const Text& entry) override;
  void ClearLog() override {}

 private:
  std::mutex mutex_;
  std::map<Control, Text> texts_;
  bool filterIndexedChecked_ = false;
  std::function<void(const Text&)> onLogEntry_;
};

// Nobody is there to answer: a question is answered No, and every message
// is kept for the front end to print.
class ConsolePrompter final : public Prompter {
 public:
  void ShowMessage(const Text& text, const Text& title, MessageIcon icon) override;
  bool AskYesNo(const Text& text, const Text& title) override;
  std::vector<Text> Messages();

 private:
  std::mutex mutex_;
  std::vector<Text> messages_;
};

}  // namespace qc
