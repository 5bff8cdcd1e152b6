// Message boxes over QMessageBox: the icon and title the core asks for,
// OK for a message, Yes and No for a question.
#pragma once

#include "app/ports.h"

class QWidget;

namespace qc {

class MessageBoxPrompter final : public Prompter {
 public:
  // The boxes are modal to `parent`, whose thread shows them; without a
  // parent (before the main window exists) they show on the calling thread.
  explicit MessageBoxPrompter(QWidget* parent) : parent_(parent) {}

  // From another thread the box is shown on the parent's thread and the
  // caller waits for the answer.
  void ShowMessage(const Text& text, const Text& title, MessageIcon icon) override;
  bool AskYesNo(const Text& text, const Text& title) override;
  bool AskYesNoWithIcon(const Text& text, const Text& title, MessageIcon icon) override;

 private:
  QWidget* parent_;
};

}  // namespace qc
