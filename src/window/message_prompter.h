// Message boxes over QMessageBox: the icon and title the core asks for,
// OK for a message, Yes and No for a question.
#pragma once

#include "app/ports.h"

class QWidget;

namespace qc {

class MessageBoxPrompter final : public Prompter {
 public:
  // The boxes are modal to `parent`, whose thread shows them.
  explicit MessageBoxPrompter(QWidget* parent) : parent_(parent) {}

  // From another thread the box is shown on the parent's thread and the
  // caller waits for the answer.
  void ShowMessage(const Text& text, const Text& title, MessageIcon icon) override;
  bool AskYesNo(const Text& text, const Text& title) override;

 private:
  QWidget* parent_;
};

}  // namespace qc
