/*
 * Shows modal Qt message boxes for the prompter's calls. Each public method maps its icon, picks
 * the buttons and the default button, and runs one box through RunBox, which blocks until the user
 * answers. The questions return true only when Yes was pressed.
 */
#include "window/message_prompter.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QThread>
#include <QWidget>

#include "window/qt_text.h"

namespace qc {
namespace {

// MessageIcon::None leaves the switch and gets NoIcon, as a box without an icon.
QMessageBox::Icon ToQtIcon(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::Information:
      return QMessageBox::Information;
    case MessageIcon::Warning:
      return QMessageBox::Warning;
    case MessageIcon::Error:
      return QMessageBox::Critical;
    case MessageIcon::Question:
      return QMessageBox::Question;
    case MessageIcon::None:
      break;
  }
  return QMessageBox::NoIcon;
}

QString BoxText(const Text& text) {
  QString shown = ToQString(text);
  // Windows line ends become single newlines, so texts with either kind of line end break into the
  // same lines.
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return shown;
}

int RunBox(QWidget* parent, const Text& text, const Text& title, QMessageBox::Icon icon,
           QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton) {
  // QMessageBox is a widget and must be made on the GUI thread; the assert checks this in debug
  // builds only.
  Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
  QMessageBox box(icon, ToQString(title), BoxText(text), buttons, parent);
  // Plain text keeps a message with markup-like characters from being read as rich text.
  box.setTextFormat(Qt::PlainText);
  box.setDefaultButton(defaultButton);
  // exec returns the StandardButton pressed, as an int, which the callers compare with Yes.
  return box.exec();
}

}  // namespace

void MessageBoxPrompter::ShowMessage(const Text& text, const Text& title, MessageIcon icon) {
  RunBox(parent_, text, title, ToQtIcon(icon), QMessageBox::Ok, QMessageBox::Ok);
}

bool MessageBoxPrompter::AskYesNo(const Text& text, const Text& title) {
  return AskYesNoWithIcon(text, title, MessageIcon::None);
}

bool MessageBoxPrompter::AskYesNoWithIcon(const Text& text, const Text& title, MessageIcon icon) {
  return RunBox(parent_, text, title, ToQtIcon(icon), QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) ==
         QMessageBox::Yes;
}

bool MessageBoxPrompter::AskYesNoDefaultNo(const Text& text) {
  // No title and no icon here; a careless Return answers No.
  return RunBox(parent_, text, {}, QMessageBox::NoIcon, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
         QMessageBox::Yes;
}

}  // namespace qc
