// The console's message boxes: nobody is there to answer.
#pragma once

#include <mutex>
#include <vector>

#include "app/ports.h"

namespace qc {

// A question is answered No, and every message is kept for the front end
// to print.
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
