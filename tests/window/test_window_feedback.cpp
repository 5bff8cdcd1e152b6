// What the window tells while it works and when a task ends: the start
// check and the quota button busy and cancellable, the push phase stopped
// from its button and Esc, the summary of a task
// whose every push failed, the quota button's refusal, the tab order.
// The real window on the offscreen platform, against loopback servers.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/config_file.h"
#include "app/profile_file.h"
#include "support/fake_services.h"
#include "support/loopback_socket_server.h"
#include "support/site_server.h"
#include "support/temp_dir.h"
#include "window/box_answerer.h"
#include "window/find_child.h"
#include "window/main_window.h"

namespace qc {
namespace {

constexpr int kWaitMs = 30000;

std::string U(const QString& text) { return text.toStdString(); }

class FeedbackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    site.Page("/", "<a href=\"/a.html\">a</a>\n<a href=\"/b.html\">b</a>\n");
    site.Page("/a.html", "<p>a</p>\n");
    site.Page("/b.html", "<p>b</p>\n");
    ASSERT_TRUE(site.Start());
    ASSERT_TRUE(push.Start());
    config = ConfigFilePath(dir.path());
    ASSERT_TRUE(WriteDefaultConfigFile(config));
    WriteProfileString(config, "Api", "Site", site.Url("/"));
    WriteProfileString(config, "Api", "Token", "tok-secret-9");
    WriteProfileString(config, "Api", "remain", "100");
    WriteProfileString(config, "filter", "Included", "False");
    WriteProfileString(config, "Endpoints", "PushApi", push.BaseUrl());
    // Message boxes are recorded and closed as they appear.
    boxTimer.setInterval(5);
    QObject::connect(&boxTimer, &QTimer::timeout, [this] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        boxes.push_back(U(box->text()));
        box->done(QMessageBox::Ok);
      }
    });
    boxTimer.start();
  }

  MainWindow& Open() {
    window = std::make_unique<MainWindow>(dir.path(), StartupHooks{});
    EXPECT_TRUE(window->Create());
    window->show();
    return *window;
  }

  template <typename T>
  T* Find(const char* name) {
    return test::FindNamed<T>(*window, name);
  }
  std::string Text(const char* name) {
    if (auto* label = window->findChild<QLabel*>(QString::fromLatin1(name))) return U(label->text());
    return U(Find<QPushButton>(name)->text());
  }

  test::SiteServer site;
  test::FakePushApi push;
  test::TempDir dir;
  std::string config;
  QTimer boxTimer;
  std::vector<std::string> boxes;
  std::unique_ptr<MainWindow> window;
};

// A site that accepts the connection and never answers: the check shows
// it is busy, and Esc or its button ends it at once, with no message box.
TEST_F(FeedbackTest, StartCheckAndQuotaRequestAreBusyAndCancellable) {
  test::LoopbackSocketServer silent([](test::LoopbackConnection& connection) {
    connection.ReadRequest();
    connection.WaitForStop(std::chrono::minutes(5));
  });
  ASSERT_TRUE(silent.Start());
  WriteProfileString(config, "Api", "Site", silent.Url("/"));
  WriteProfileString(config, "Endpoints", "PushApi", silent.BaseUrl());
  Open();
  auto* start = Find<QPushButton>("startButton");
  auto* quota = Find<QPushButton>("fetchQuotaButton");

  struct Case {
    QPushButton* button;
    QPushButton* other;
    const char* status;
    const char* cancelled;
    bool byEscape;
  };
  const Case cases[] = {
      {start, quota, "正在检查网站", "已取消检查", true},
      {start, quota, "正在检查网站", "已取消检查", false},
      {quota, start, "正在向推送接口获取剩余配额", "已取消获取配额", true},
  };
  int connections = 0;
  for (const Case& c : cases) {
    const std::string caption = U(c.button->text());
    QTest::mouseClick(c.button, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return silent.ConnectionCount() > connections; }, kWaitMs));
    connections = silent.ConnectionCount();
    EXPECT_TRUE(window->BackgroundCallRunning());
    EXPECT_EQ(U(c.button->text()), "取消检查");
    EXPECT_TRUE(c.button->isEnabled());
    EXPECT_FALSE(c.other->isEnabled());
    EXPECT_NE(Text("taskProgressLabel").find(c.status), std::string::npos) << Text("taskProgressLabel");
    if (c.byEscape) {
      QTest::keyClick(window.get(), Qt::Key_Escape);
    } else {
      QTest::mouseClick(c.button, Qt::LeftButton);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->BackgroundCallRunning(); }, kWaitMs));
    EXPECT_EQ(U(c.button->text()), caption);
    EXPECT_TRUE(c.other->isEnabled());
    EXPECT_EQ(Text("taskProgressLabel"), c.cancelled);
  }
  EXPECT_TRUE(boxes.empty()) << boxes.front();
  EXPECT_EQ(Text("startButton"), "开始");
  EXPECT_EQ(ReadProfileString(config, "Api", "remain"), "100");
}

// A push refused for a wrong token: the pushes end there (the others would
// get the same answer), and the summary beside the counters says so and
// names the setting; a minimised window also notifies.
TEST_F(FeedbackTest, TaskWhoseEveryPushFailsSaysWhyInItsSummaryAndNotifies) {
  push.SetReplies([](const test::FakePushApi::Push&) {
    return test::FakePushApi::Reply{R"({"error":401,"message":"token is not valid"})", "application/json", 401};
  });
  Open();
  std::vector<std::string> notices;
  window->SetNotifier([&](const QString& title, const QString& text) { notices.push_back(U(title + "|" + text)); });
  EXPECT_FALSE(Find<QLabel>("taskSummaryLabel")->isVisible());
  window->showMinimized();
  QTest::mouseClick(Find<QPushButton>("startButton"), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !notices.empty(); }, kWaitMs));

  const TaskSummary& summary = window->LastSummary();
  EXPECT_EQ(summary.pushed, 0u);
  EXPECT_EQ(summary.failed, 1u);
  EXPECT_EQ(summary.notSent, 1u);
  EXPECT_EQ(summary.commonCause, FailureKind::TokenOrSite);
  const std::string shown = Text("taskSummaryLabel");
  for (const char* part : {"推送成功：0，推送失败：1，今日已推送跳过：0，未发送：1", "失败原因【token is not valid】：1",
                           "全部推送均失败，原因：token is not valid。请检查“百度接口调用”中的网站地址与token"}) {
    EXPECT_NE(shown.find(part), std::string::npos) << part << "\n" << shown;
    EXPECT_NE(notices.front().find(part), std::string::npos) << part << "\n" << notices.front();
  }
  EXPECT_EQ(shown.find("tok-secret-9"), std::string::npos);
  EXPECT_EQ(Text("progressLabel"), "提交URL进度：1/2");
  EXPECT_EQ(Text("crawlCountLabel"), "爬虫获取URL数：2");
  EXPECT_EQ(notices.size(), 1u);
}

// Holds a push's reply until released (or until the test's scope ends).
struct HeldReply {
  std::mutex mutex;
  std::condition_variable changed;
  bool reached = false;
  bool released = false;
  void Hold() {
    std::unique_lock lock(mutex);
    reached = true;
    changed.wait(lock, [this] { return released; });
  }
  bool Reached() {
    std::lock_guard lock(mutex);
    return reached;
  }
  void Release() {
    std::lock_guard lock(mutex);
    released = true;
    changed.notify_all();
  }
};

// The push phase stops from its button and from Esc, after a question
// whose default is 否, while the first push waits for its reply: that push
// is finished and recorded, the second URL is not sent and the summary
// counts it.
TEST_F(FeedbackTest, PushPhaseStopsFromItsButtonAndFromEscAfterAskingFirst) {
  boxTimer.stop();
  Open();
  const std::string todayLog = dir.File(
      U(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"))) + "推送成功日志.txt");
  for (const bool byEscape : {false, true}) {
    SCOPED_TRACE(byEscape ? "Esc" : "button");
    std::filesystem::remove(todayLog);
    const auto held = std::make_shared<HeldReply>();
    // Released however the case ends: the server's thread may be holding.
    const std::unique_ptr<HeldReply, void (*)(HeldReply*)> release(held.get(), [](HeldReply* h) { h->Release(); });
    push.SetReplies([held](const test::FakePushApi::Push&) {
      held->Hold();
      return test::FakePushApi::Reply{R"({"remain":98,"success":1})"};
    });
    const std::size_t pushesBefore = push.Pushes().size();
    // The last task's summary stays until the next one ends.
    Find<QLabel>("taskSummaryLabel")->clear();
    QTest::mouseClick(Find<QPushButton>("startButton"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return held->Reached() && Text("startButton") == "停止推送"; }, kWaitMs));

    test::BoxAnswerer boxes;
    if (!byEscape) {
      boxes.Answer(QMessageBox::No);
      QTest::mouseClick(Find<QPushButton>("startButton"), Qt::LeftButton);
      EXPECT_EQ(window->controller().State(), TaskState::Pushing);
    }
    boxes.Answer(QMessageBox::Yes);
    if (byEscape) {
      // A shortcut acts in the active window; the boxes before took that away.
      QApplication::setActiveWindow(window.get());
      ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
      QTest::keyClick(window.get(), Qt::Key_Escape);
    } else {
      QTest::mouseClick(Find<QPushButton>("startButton"), Qt::LeftButton);
    }
    ASSERT_EQ(boxes.seen().size(), byEscape ? 1u : 2u);
    for (const auto& seen : boxes.seen()) {
      EXPECT_EQ(seen.text, "是否停止推送？\n当前推送进度【0/2】，未推送的URL本次不再推送");
      EXPECT_EQ(seen.buttons, QMessageBox::Yes | QMessageBox::No);
      EXPECT_EQ(seen.defaultButton, QMessageBox::No);
    }
    // The push in hand is still waiting: the status bar says the stop is on its way.
    EXPECT_NE(Text("taskProgressLabel").find("正在停止，等待当前推送的回复"), std::string::npos)
        << Text("taskProgressLabel");
    held->Release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Text("startButton") == "开始" && !Text("taskSummaryLabel").empty(); },
                                kWaitMs));

    EXPECT_EQ(push.Pushes().size(), pushesBefore + 1);
    EXPECT_EQ(test::ReadFileBytes(todayLog), "\r\n>" + site.Url("/a.html") + "<");
    EXPECT_EQ(window->LastSummary().pushed, 1u);
    EXPECT_EQ(window->LastSummary().notSent, 1u);
    EXPECT_NE(Text("taskSummaryLabel").find("推送成功：1，推送失败：0，今日已推送跳过：0，未发送：1"), std::string::npos)
        << Text("taskSummaryLabel");
    EXPECT_NE(U(Find<QPlainTextEdit>("logView")->toPlainText()).find("推送已停止（手动停止），其余1个URL未发送"),
              std::string::npos);
  }
}

// A refused token: the box says why and the quota, shown and saved, stays.
TEST_F(FeedbackTest, QuotaButtonWithARefusedTokenSaysWhyAndKeepsTheQuota) {
  push.SetReplies([](const test::FakePushApi::Push&) {
    return test::FakePushApi::Reply{R"({"error":401,"message":"token is not valid"})", "application/json", 401};
  });
  Open();
  QTest::mouseClick(Find<QPushButton>("fetchQuotaButton"), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.empty() && !window->BackgroundCallRunning(); }, kWaitMs));
  EXPECT_EQ(boxes, std::vector<std::string>{"获取配额失败！原因：token is not valid"});
  EXPECT_EQ(U(Find<QLineEdit>("quotaEdit")->text()), "100");
  EXPECT_EQ(ReadProfileString(config, "Api", "remain"), "100");
}

// Tab goes top to bottom, left to right: the settings page's groups row by
// row, the time box in one stop, the depth before the start button, then
// the links under the tabs.
TEST_F(FeedbackTest, TabOrderFollowsReadingOrder) {
  Open();
  QApplication::setActiveWindow(window.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  // The site box is a list whose line takes the typing: one stop.
  Find<QComboBox>("siteBox")->setFocus();
  std::vector<std::string> order{"siteBox"};
  for (int i = 0; i < 30; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    const std::string name = U(QApplication::focusWidget()->objectName());
    if (name == "siteBox") break;
    // The focus of a spin box or the tabs rests on a part of it.
    const bool part = name.empty() || name.starts_with("qt_");
    order.push_back(part ? U(QApplication::focusWidget()->parentWidget()->objectName()) : name);
  }
  const std::vector<std::string> expected{
      "siteBox",          "tokenEdit",     "showTokenButton",    "deleteSiteButton", "pageTabs",         "quotaEdit",
      "batchPushCheck",   "fetchQuotaButton", "contentTypesEdit", "filterIndexedCheck", "urlPatternEdit",
      "scheduleCheck",    "scheduleTimeEdit", "skipDaysSpin",     "useSitemapCheck",  "robotsRulesCheck",
      "depthEdit",        "startButton",   "clearLogButton",     "aboutLink",        "homePageLink",
      "guideLink"};
  EXPECT_EQ(order, expected);

  // Return presses the button that has the focus: "显示" shows the token.
  auto* showToken = Find<QPushButton>("showTokenButton");
  auto* token = Find<QLineEdit>("tokenEdit");
  EXPECT_EQ(token->echoMode(), QLineEdit::Password);
  showToken->setFocus();
  QTest::keyClick(showToken, Qt::Key_Return);
  EXPECT_EQ(token->echoMode(), QLineEdit::Normal);
  EXPECT_EQ(showToken->text(), QStringLiteral("隐藏"));
}

}  // namespace
}  // namespace qc

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
