// Every text of the window fully visible, on every tab page, and the window
// within the screen. The scale, the screen and the locale are fixed for a
// process, so CTest runs this program once per combination (see this
// folder's CMakeLists.txt): QT_SCALE_FACTOR, LANG, and QC_TEST_SCREEN=WxH,
// which main() turns into a screen of that size for the offscreen platform
// (its "configfile" option: a JSON list of screens).
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <string>
#include <vector>

#include "app/config_file.h"
#include "support/temp_dir.h"
#include "window/main_window.h"

namespace qc {
namespace {

std::string Describe(const QWidget* widget, const QString& text) {
  return widget->objectName().toStdString() + " \"" + text.toStdString() + "\"";
}

// The space a text needs: a wrapping label's height at its width, or the
// size hint (text, margins, a box's indicator).
QSize Needed(const QWidget* widget) {
  if (const auto* label = qobject_cast<const QLabel*>(widget); label && label->wordWrap()) {
    return {0, label->heightForWidth(label->width())};
  }
  return widget->sizeHint();
}

QString TextOf(const QWidget* widget) {
  if (const auto* label = qobject_cast<const QLabel*>(widget)) return label->text();
  if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) return button->text();
  return {};
}

// The area a widget can be seen in: the content of the scroll area it
// lies in (reachable by scrolling), else the window.
const QWidget* VisibleArea(const QWidget* widget, const QWidget* window) {
  for (const QWidget* up = widget->parentWidget(); up && up != window; up = up->parentWidget()) {
    if (const auto* scroll = qobject_cast<const QScrollArea*>(up->parentWidget() ? up->parentWidget()->parentWidget()
                                                                                  : nullptr);
        scroll && scroll->widget() == up) {
      return up;
    }
  }
  return window;
}

// Texts that do not fit on the page in front, one message each.
std::vector<std::string> Faults(const QWidget& window) {
  std::vector<std::string> faults;
  for (const QWidget* widget : window.findChildren<QWidget*>()) {
    if (!widget->isVisibleTo(&window)) continue;
    const QString text = TextOf(widget);
    if (text.isEmpty() || (!qobject_cast<const QLabel*>(widget) && !qobject_cast<const QAbstractButton*>(widget))) {
      continue;
    }
    // The status bar's last log line quotes pages of any length: cut at
    // the window's edge, whole in the log.
    if (widget->objectName() == QLatin1String("statusMessageLabel")) continue;
    const QSize needed = Needed(widget);
    if (needed.width() > widget->width() || needed.height() > widget->height()) {
      faults.push_back(Describe(widget, text) + " needs " + std::to_string(needed.width()) + "x" +
                       std::to_string(needed.height()) + ", has " + std::to_string(widget->width()) + "x" +
                       std::to_string(widget->height()));
    }
    const QWidget* area = VisibleArea(widget, &window);
    const QRect inArea(widget->mapTo(area, QPoint(0, 0)), widget->size());
    if (!area->rect().contains(inArea)) faults.push_back(Describe(widget, text) + " lies outside its area");
  }
  return faults;
}

// Scroll areas inside the window, the window's own content area aside.
std::vector<std::string> NestedScrollAreas(const QWidget& window) {
  std::vector<std::string> nested;
  for (const QScrollArea* area : window.findChildren<QScrollArea*>()) {
    if (area->objectName() == QLatin1String("contentScroll") || !area->isVisibleTo(&window)) continue;
    const bool scrolls = area->verticalScrollBar()->isVisible() || area->horizontalScrollBar()->isVisible();
    if (scrolls) nested.push_back(area->objectName().toStdString());
  }
  return nested;
}

TEST(WindowLayout, EveryTextFitsOnEveryPageAndTheWindowFitsTheScreen) {
  test::TempDir dir;
  ASSERT_TRUE(WriteDefaultConfigFile(ConfigFilePath(dir.path())));
  MainWindow window(dir.path(), {});
  ASSERT_TRUE(window.Create());
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  const QRect available = window.screen()->availableGeometry();
  // Under a window manager: once it has framed the window, the frame fits
  // the screen with the rest.
  const bool managed = qEnvironmentVariableIsSet("QC_TEST_WINDOW_MANAGER");
  if (managed) {
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return window.frameGeometry() != window.geometry() && available.contains(window.frameGeometry()); },
        10000))
        << "frame " << window.frameGeometry().y() << "+" << window.frameGeometry().height() << " client "
        << window.geometry().y() << "+" << window.geometry().height() << " on " << available.height();
  }
  const QRect frame = window.frameGeometry();
  EXPECT_TRUE(available.contains(frame)) << "window " << frame.x() << "," << frame.y() << " " << frame.width() << "x"
                                         << frame.height() << " on " << available.width() << "x"
                                         << available.height();
  EXPECT_TRUE(window.windowTitle().startsWith(QStringLiteral("Quillcast")));
  // The clock shows the time, then stands still: a tick between a page's
  // layout and its check would find the status bar not laid out yet.
  auto* clock = window.findChild<QTimer*>(QStringLiteral("clockTimer"));
  ASSERT_NE(clock, nullptr);
  window.ShowClock();
  clock->stop();
  auto* tabs = window.findChild<QTabWidget*>(QStringLiteral("pageTabs"));
  ASSERT_NE(tabs, nullptr);
  auto* content = window.findChild<QScrollArea*>(QStringLiteral("contentScroll"));
  ASSERT_NE(content, nullptr);
  for (int page = 0; page < tabs->count(); ++page) {
    tabs->setCurrentIndex(page);
    QApplication::processEvents();
    for (const std::string& fault : Faults(window)) ADD_FAILURE() << tabs->tabText(page).toStdString() << ": " << fault;
    for (const std::string& area : NestedScrollAreas(window)) {
      ADD_FAILURE() << tabs->tabText(page).toStdString() << ": " << area << " scrolls inside the window";
    }
    // The page chosen is in view, its top at least, with its tabs.
    const int top = tabs->mapTo(content->widget(), QPoint(0, 0)).y();
    EXPECT_GE(top, content->verticalScrollBar()->value()) << tabs->tabText(page).toStdString();
    EXPECT_LT(top + tabs->tabBar()->height() + 40, content->verticalScrollBar()->value() + content->viewport()->height())
        << tabs->tabText(page).toStdString();
  }
  // At the usual scale, a task's summary beside the counters fits without
  // a scroll bar.
  if (qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1")) == QLatin1String("1")) {
    auto* summary = window.findChild<QLabel*>(QStringLiteral("taskSummaryLabel"));
    ASSERT_NE(summary, nullptr);
    summary->setText(QStringLiteral("任务结束\n推送成功：97，推送失败：3，今日已推送跳过：12，未发送：0\n"
                                    "失败原因【over quota】：3"));
    summary->show();
    QApplication::processEvents();
    EXPECT_FALSE(content->verticalScrollBar()->isVisible());
    EXPECT_FALSE(content->horizontalScrollBar()->isVisible());
  }
}

}  // namespace
}  // namespace qc

// QC_TEST_SCREEN=WxH: one offscreen screen of that size, described in a
// file the platform reads at start.
int main(int argc, char** argv) {
  // Under with_window_manager.sh the X server has the screen.
  const QString screen = qEnvironmentVariable("QC_TEST_SCREEN");
  const QString config = QDir::temp().filePath(QStringLiteral("quillcast-screen-%1.json").arg(getpid()));
  if (!screen.isEmpty()) {
    const QStringList size = screen.split(QLatin1Char('x'));
    QFile file(config);
    if (size.size() != 2 || !file.open(QIODevice::WriteOnly)) return 2;
    file.write(QStringLiteral(R"({"screens":[{"name":"test","x":0,"y":0,"width":%1,"height":%2,"logicalDpi":96,)"
                              R"("logicalBaseDpi":96,"dpr":1}]})")
                   .arg(size[0], size[1])
                   .toUtf8());
    file.close();
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).toUtf8());
  } else if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  const int status = RUN_ALL_TESTS();
  if (!screen.isEmpty()) QFile::remove(config);
  return status;
}
