#include "window/message_prompter.h"

#include <QMessageBox>
#include <QMetaObject>
#include <QThread>
#include <QWidget>

#include "window/widget_window_port.h"

namespace qc {
namespace {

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
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return shown;
}

int RunBox(QWidget* parent, const Text& text, const Text& title, QMessageBox::Icon icon,
           QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton) {
  QMessageBox box(icon, ToQString(title), BoxText(text), buttons, parent);
  box.setTextFormat(Qt::PlainText);
  box.setDefaultButton(defaultButton);
  return box.exec();
}

// Runs `show` on the parent's thread and returns its answer.
template <typename Show>
int OnWindowThread(QWidget* parent, Show show) {
  if (parent == nullptr || QThread::currentThread() == parent->thread()) return show();
  int answer = 0;
  QMetaObject::invokeMethod(parent, show, Qt::BlockingQueuedConnection, &answer);
  return answer;
}

}  // namespace

void MessageBoxPrompter::ShowMessage(const Text& text, const Text& title, MessageIcon icon) {
  QWidget* parent = parent_;
  OnWindowThread(parent, [=] {
    return RunBox(parent, text, title, ToQtIcon(icon), QMessageBox::Ok, QMessageBox::Ok);
  });
}

bool MessageBoxPrompter::AskYesNo(const Text& text, const Text& title) {
  return AskYesNoWithIcon(text, title, MessageIcon::None);
}

bool MessageBoxPrompter::AskYesNoWithIcon(const Text& text, const Text& title, MessageIcon icon) {
  QWidget* parent = parent_;
  const int answer = OnWindowThread(parent, [=] {
    return RunBox(parent, text, title, ToQtIcon(icon), QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
  });
  return answer == QMessageBox::Yes;
}

}  // namespace qc
