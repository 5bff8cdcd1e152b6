// Message boxes over QMessageBox: the icon and title the core asks for,
// OK for a message, Yes and No for a question.
#pragma once

#include "app/ports.h"

class QWidget;

namespace qc {

// Called on the window (GUI) thread only: the core asks its questions
// during the creation steps, the window shows the start's refusals and
// the stop question from its own handlers, and the update check runs its
// boxes there too.
class MessageBoxPrompter final : public Prompter {
 public:
  // The boxes are modal to `parent`; null before the main window exists.
  explicit MessageBoxPrompter(QWidget* parent) : parent_(parent) {}

  void ShowMessage(const Text& text, const Text& title, MessageIcon icon) override;
  bool AskYesNo(const Text& text, const Text& title) override;
  bool AskYesNoWithIcon(const Text& text, const Text& title, MessageIcon icon) override;
  // A question whose careless Return must not act: No is the default.
  bool AskYesNoDefaultNo(const Text& text);

 private:
  QWidget* parent_;
};

}  // namespace qc
