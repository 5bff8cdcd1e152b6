// Answers the window's message boxes in tests, as a user would click them.
#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <deque>
#include <string>
#include <vector>

namespace qc::test {

// Answers message boxes as they appear (also inside the nested loop of a
// modal box) and records what they showed.
class BoxAnswerer {
 public:
  struct Seen {
    std::string text;
    std::string title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
  };

  BoxAnswerer() {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
    timer_.start();
  }
  // The next question's answer; with none queued a question is answered No.
  void Answer(QMessageBox::StandardButton button) { answers_.push_back(button); }
  const std::vector<Seen>& seen() const { return seen_; }

 private:
  void Poll() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || box->property("answered").toBool()) return;
    box->setProperty("answered", true);
    seen_.push_back({box->text().toStdString(), box->windowTitle().toStdString(), box->icon(), box->standardButtons(),
                     box->defaultButton() ? box->standardButton(box->defaultButton()) : QMessageBox::NoButton});
    QMessageBox::StandardButton answer = QMessageBox::Ok;
    if (box->standardButtons() & QMessageBox::Yes) {
      answer = QMessageBox::No;
      if (!answers_.empty()) {
        answer = answers_.front();
        answers_.pop_front();
      }
    }
    QTest::mouseClick(box->button(answer), Qt::LeftButton);
  }

  QTimer timer_;
  std::deque<QMessageBox::StandardButton> answers_;
  std::vector<Seen> seen_;
};

}  // namespace qc::test
