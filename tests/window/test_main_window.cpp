// The real main window on the offscreen platform, driven with Qt Test:
// start-up, the settings file (typed changes written when the typing
// pauses), the start checks, whole tasks against loopback servers, the
// stop and clear-log questions, bad input, and closing while a request
// hangs (in a child process, which must end).
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QDate>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTextBrowser>
#include <QTextBlock>
#include <QTimeEdit>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/config_file.h"
#include "app/profile_file.h"
#include "base/encoding.h"
#include "base/url_codec.h"
#include "support/fake_services.h"
#include "window/box_answerer.h"
#include "window/find_child.h"
#include "support/loopback_socket_server.h"
#include "support/site_server.h"
#include "support/temp_dir.h"
#include "window/main_window.h"
#include "window/settings_saver.h"
#include "window/task_view.h"

namespace qc {
namespace {

using namespace std::chrono_literals;

constexpr int kWaitMs = 30000;
const char* const kToken = "tok-secret-9";

QString Q(const char* utf8) { return QString::fromUtf8(utf8); }
std::string U(const QString& text) { return text.toStdString(); }

// Holds requests for one path until released.
class Gate {
 public:
  void Wait() {
    std::unique_lock lock(mutex_);
    reached_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
  }
  bool Reached() {
    std::lock_guard lock(mutex_);
    return reached_;
  }
  void Open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool reached_ = false;
  bool open_ = false;
};

// Counts the writes of one file of a directory: each write renames a new
// file over it.
class FileWrites {
 public:
  FileWrites(const std::string& dir, std::string name) : name_(std::move(name)) {
    fd_ = inotify_init1(IN_NONBLOCK);
    EXPECT_GE(fd_, 0);
    EXPECT_GE(inotify_add_watch(fd_, dir.c_str(), IN_MOVED_TO), 0);
  }
  ~FileWrites() { close(fd_); }
  FileWrites(const FileWrites&) = delete;
  FileWrites& operator=(const FileWrites&) = delete;

  int Count() {
    alignas(inotify_event) char buffer[4096];
    ssize_t got = 0;
    while ((got = read(fd_, buffer, sizeof buffer)) > 0) {
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->len > 0 && name_ == event->name) ++count_;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return count_;
  }

 private:
  std::string name_;
  int fd_ = -1;
  int count_ = 0;
};

std::string TodaysSuccessLogPath(const std::string& dir) {
  return dir + "/" + U(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"))) + "推送成功日志.txt";
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Home links to a and b; a leads down a chain a1 .. a6, one page per level.
    site.Page("/", "<a href=\"/a.html\">a</a>\n<a href=\"/b.html\">b</a>\n");
    site.Page("/a.html", "<a href=\"/a1.html\">1</a>\n");
    site.Page("/b.html", "<p>b</p>\n");
    for (int level = 1; level <= 5; ++level) {
      site.Page("/a" + std::to_string(level) + ".html",
                "<a href=\"/a" + std::to_string(level + 1) + ".html\">next</a>\n");
    }
    site.Page("/a6.html", "<p>end</p>\n");
    ASSERT_TRUE(site.Start());
    ASSERT_TRUE(push.Start());
    ASSERT_TRUE(search.Start());
    config = ConfigFilePath(dir.path());
  }

  // The gate opens first, so no request stays held while the window waits
  // for its task.
  void TearDown() override {
    gate.Open();
    window.reset();
  }

  // A settings file as a user's earlier run left it, pointed at the
  // loopback services.
  void WriteSettings(const std::string& quota = "100", const std::string& included = "False") {
    ASSERT_TRUE(WriteDefaultConfigFile(config));
    WriteProfileString(config, "Api", "remain", quota);
    WriteProfileString(config, "filter", "Included", included);
    WriteProfileString(config, "Endpoints", "PushApi", push.BaseUrl());
    WriteProfileString(config, "Endpoints", "Search", search.BaseUrl());
  }

  MainWindow& Open(StartupHooks hooks = {}) {
    window = std::make_unique<MainWindow>(dir.path(), std::move(hooks));
    created = window->Create();
    window->show();
    return *window;
  }

  template <typename T>
  T* Find(const char* name) {
    return test::FindNamed<T>(*window, name);
  }
  std::string EditText(const char* name) { return U(Find<QLineEdit>(name)->text()); }
  std::string LabelText(const char* name) { return U(Find<QLabel>(name)->text()); }
  std::string Caption() { return U(Find<QPushButton>("startButton")->text()); }

  // Types into a box as a user would: select all, then the keys.
  void Type(const char* name, const std::string& text) {
    QLineEdit* edit = Find<QLineEdit>(name);
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    if (text.empty()) {
      QTest::keyClick(edit, Qt::Key_Backspace);
    } else {
      // Qt Test maps only ASCII to keys; other characters go as key text.
      for (const QChar ch : QString::fromStdString(text)) {
        if (ch.unicode() < 0x80) {
          QTest::keyClick(edit, ch.toLatin1());
        } else {
          QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(ch), Qt::NoModifier);
        }
      }
    }
  }

  void ClickStart() { QTest::mouseClick(Find<QPushButton>("startButton"), Qt::LeftButton); }

  // Waits until the task has ended and every write has reached the window.
  bool WaitForIdle() {
    return QTest::qWaitFor(
        [&] {
          return Caption() == "开始" && !window->BackgroundCallRunning() &&
                 window->controller().state().pushList.PublishedCount() == 0;
        },
        kWaitMs);
  }

  // The log box's messages, the time cut away; one per entry.
  std::vector<std::string> LogMessages() {
    std::vector<std::string> messages;
    const QString text = Find<QPlainTextEdit>("logView")->toPlainText();
    for (const QString& line : text.split(QLatin1Char('\n'))) {
      if (line.isEmpty()) continue;
      const qsizetype colon = line.indexOf(Q("："));
      messages.push_back(colon < 0 ? U(line) : U(line.mid(colon + 1)));
    }
    return messages;
  }

  std::string Setting(const char* section, const char* key) { return ReadProfileString(config, section, key); }
  // The same once every change the user made has reached the file: the
  // window writes them off its thread, a typed one when the typing pauses.
  std::string Saved(const char* section, const char* key) {
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->SettingsSaved(); }, kWaitMs));
    return Setting(section, key);
  }

  // Holds the site's requests for /b.html once a test sets the hook; it
  // outlives the site server whose threads wait on it.
  Gate gate;
  test::SiteServer site;
  test::FakePushApi push;
  test::FakeSearch search;
  test::TempDir dir;
  std::string config;
  std::unique_ptr<MainWindow> window;
  bool created = false;
};

TEST_F(WindowTest, StartsWithItsLinesCaptionControlsAndTimers) {
  WriteSettings("250");
  WriteProfileString(config, "Api", "Site", "http://example.test/");
  Open();
  ASSERT_TRUE(created);

  const auto messages = LogMessages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0], "软件启动");
  EXPECT_EQ(messages[1], "Quillcast 版本：2.75");
  EXPECT_EQ(U(window->windowTitle()), "Quillcast 版本：2.75");
  EXPECT_NE(LabelText("statusMessageLabel").find("：Quillcast 版本：2.75"), std::string::npos);

  // Its usual size where the screen has room, never more than the screen.
  const QRect available = window->screen()->availableGeometry();
  EXPECT_TRUE(available.contains(window->frameGeometry())) << available.width() << "x" << available.height();
  EXPECT_GE(window->frameGeometry().width(), std::min(874, available.width()));
  auto* tabs = Find<QTabWidget>("pageTabs");
  ASSERT_EQ(tabs->count(), 5);
  EXPECT_EQ(U(tabs->tabText(0)), "设置");
  EXPECT_EQ(U(tabs->tabText(1)), "日志输出");
  EXPECT_EQ(U(tabs->tabText(2)), "推送历史");
  EXPECT_EQ(U(tabs->tabText(3)), "关于软件");
  EXPECT_EQ(U(tabs->tabText(4)), "IndexNow");

  EXPECT_EQ(Caption(), "开始");
  EXPECT_EQ(EditText("depthEdit"), "1");
  EXPECT_EQ(EditText("siteEdit"), "http://example.test/");
  EXPECT_EQ(EditText("quotaEdit"), "250");
  EXPECT_FALSE(Find<QCheckBox>("filterIndexedCheck")->isChecked());
  EXPECT_EQ(LabelText("crawlCountLabel"), "爬虫获取URL数：0");
  EXPECT_EQ(LabelText("progressLabel"), "提交URL进度：0/0");
  EXPECT_EQ(LabelText("successCountLabel"), "推送成功条数：0");
  EXPECT_EQ(LabelText("submittedCountLabel"), "推送条数：0");
  EXPECT_EQ(LabelText("remainLabel"), "所剩配额数量：0");
  EXPECT_EQ(LabelText("apiAddressLabel"), push.BaseUrl() + "/urls?site=");

  auto* clockTimer = Find<QTimer>("clockTimer");
  EXPECT_TRUE(clockTimer->isActive());
  EXPECT_EQ(clockTimer->interval(), 1000);
  // The clock reaches the status bar within a tick.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !LabelText("statusClockLabel").empty(); }, 3000));
}

TEST_F(WindowTest, FirstStartWritesTheDefaultFileAndAsksForARestart) {
  int restarts = 0;
  StartupHooks hooks;
  hooks.restartProgram = [&] {
    ++restarts;
    return false;  // no restart available: the window goes on with the new file
  };
  Open(hooks);
  EXPECT_TRUE(created);
  EXPECT_EQ(restarts, 1);
  EXPECT_EQ(test::ReadFileBytes(config), std::string(DefaultConfigContent()));
  EXPECT_EQ(EditText("siteEdit"), "");
  EXPECT_EQ(EditText("quotaEdit"), "");
  EXPECT_EQ(EditText("urlPatternEdit"), R"(href *= *['"]*(\S+)["'])");
  EXPECT_EQ(EditText("contentTypesEdit"), "javascript,image,css,font,woff,xml,json");
  EXPECT_TRUE(Find<QCheckBox>("filterIndexedCheck")->isChecked());
  EXPECT_EQ(LogMessages().front(), "软件启动");

  // A restart that is on its way ends this start before the window shows.
  std::filesystem::remove(config);
  hooks.restartProgram = [&] { return ++restarts > 0; };
  Open(hooks);
  EXPECT_FALSE(created);
  EXPECT_EQ(restarts, 2);

  // A directory in place of the settings file: the default file cannot be
  // written, so the restart declines (it would find the file missing again
  // and repeat without end); the unusable file is reported in a box and the
  // program ends instead of running on settings nobody chose.
  std::filesystem::remove(config);
  std::filesystem::create_directory(config);
  hooks.restartProgram = [&] {
    ++restarts;
    return ConfigFileExists(config);
  };
  test::BoxAnswerer boxes;
  Open(hooks);
  EXPECT_FALSE(created);
  EXPECT_EQ(restarts, 3);
  ASSERT_EQ(boxes.seen().size(), 1u);
  EXPECT_NE(boxes.seen()[0].text.find("Bd_Config.ini"), std::string::npos) << boxes.seen()[0].text;
}

// The program's own hooks: the about page shows the built-in pages (no
// update server is configured) and changes with the radio buttons.
TEST_F(WindowTest, AboutPageRadioButtonsShowTheirPages) {
  WriteSettings();
  StartupHooks hooks = DefaultStartupHooks(dir.path());
  hooks.restartProgram = nullptr;
  Open(std::move(hooks));
  auto* browser = Find<QTextBrowser>("aboutBrowser");
  EXPECT_TRUE(Find<QRadioButton>("aboutRadio")->isChecked());
  const QString about = browser->toPlainText();
  EXPECT_TRUE(about.contains(QStringLiteral("Quillcast"))) << U(about);
  QTest::mouseClick(Find<QRadioButton>("noticeRadio"), Qt::LeftButton);
  EXPECT_TRUE(QTest::qWaitFor([&] { return browser->toPlainText() != about; }, 3000));
  QTest::mouseClick(Find<QRadioButton>("aboutRadio"), Qt::LeftButton);
  EXPECT_TRUE(QTest::qWaitFor([&] { return browser->toPlainText() == about; }, 3000));
}

TEST_F(WindowTest, SettingsLoadAndSaveInTheirStoredForm) {
  WriteSettings("", "true");
  WriteProfileString(config, "filter", "regular", "a%20b%2a");
  WriteProfileString(config, "filter", "Content_type", "css%2cjs");
  WriteProfileString(config, "Api", "Site", "http://old.test/");
  Open();

  // Loading rewrites the hand-edited escapes in canonical form; a lower-case
  // "true" leaves the box unchecked and the file as it was.
  EXPECT_EQ(EditText("urlPatternEdit"), "a b*");
  EXPECT_EQ(Setting("filter", "regular"), "a+b%2A");
  EXPECT_EQ(Setting("filter", "Content_type"), "css%2Cjs");
  EXPECT_FALSE(Find<QCheckBox>("filterIndexedCheck")->isChecked());
  EXPECT_EQ(Setting("filter", "Included"), "true");

  Type("urlPatternEdit", "x y+z");
  EXPECT_EQ(Saved("filter", "regular"), "x+y%2Bz");
  Type("contentTypesEdit", "image,font");
  EXPECT_EQ(Saved("filter", "Content_type"), "image%2Cfont");
  EXPECT_EQ(window->controller().state().ContentTypeKeywords(), TextArray({"image", "font"}));
  Type("quotaEdit", "75");
  EXPECT_EQ(Saved("Api", "remain"), "75");

  // The box and its caption both toggle it; each click saves with a capital.
  QTest::mouseClick(Find<QCheckBox>("filterIndexedCheck"), Qt::LeftButton);
  EXPECT_EQ(Saved("filter", "Included"), "True");
  EXPECT_TRUE(window->controller().state().filterIndexed.load());
  QTest::mouseClick(Find<QLabel>("filterIndexedCaption"), Qt::LeftButton);
  EXPECT_EQ(Saved("filter", "Included"), "False");
  EXPECT_FALSE(Find<QCheckBox>("filterIndexedCheck")->isChecked());

  // Site and token are saved only when a task starts.
  Type("siteEdit", "http://new.test/");
  Type("tokenEdit", "abc");
  EXPECT_EQ(Saved("Api", "Site"), "http://old.test/");
  EXPECT_EQ(Saved("Api", "Token"), "");
}

// A typed change is written once the typing pauses, by the saver's
// thread, with the last value: a keystroke costs the window no write.
TEST_F(WindowTest, TypedSettingsAreWrittenOnceWhenTheTypingPauses) {
  WriteSettings("100");
  Open();
  struct Case {
    const char* box;
    const char* section;
    const char* key;
    std::string typed, stored;
  };
  const Case cases[] = {
      {"quotaEdit", "Api", "remain", "123456", "123456"},
      {"urlPatternEdit", "filter", "regular", "a b+", "a+b%2B"},
      {"contentTypesEdit", "filter", "Content_type", "css,js,font", "css%2Cjs%2Cfont"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.box);
    const std::string before = Setting(c.section, c.key);
    FileWrites writes(dir.path(), "Bd_Config.ini");
    QElapsedTimer sinceFirstKey;
    sinceFirstKey.start();
    Type(c.box, c.typed);
    // Typing takes a few milliseconds here; nothing is written meanwhile.
    if (sinceFirstKey.elapsed() < SettingsSaver::kTypingPause.count()) {
      EXPECT_EQ(Setting(c.section, c.key), before);
      EXPECT_EQ(writes.Count(), 0);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->SettingsSaved(); }, kWaitMs));
    EXPECT_GE(sinceFirstKey.elapsed(), SettingsSaver::kTypingPause.count());
    EXPECT_EQ(writes.Count(), 1);
    EXPECT_EQ(Setting(c.section, c.key), c.stored);
  }
  // The quota test takes every keystroke at once.
  Type("quotaEdit", "12");
  EXPECT_EQ(window->controller().state().quota.load(), 12);
}

// What waits for the pause is written at once when a task starts (the
// window thread spins no event loop here, so no pause could end) and when
// the window closes.
TEST_F(WindowTest, TypedSettingsReachTheFileWhenATaskStartsOrTheWindowCloses) {
  WriteSettings();
  WriteProfileString(config, "Api", "Site", site.Url("/"));
  WriteProfileString(config, "Api", "Token", kToken);
  Open();
  const std::string pattern = R"re(href="([^"]+)")re";
  Type("urlPatternEdit", pattern);
  ClickStart();
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (UrlDecode(Setting("filter", "regular")) != pattern && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(UrlDecode(Setting("filter", "regular")), pattern);
  ASSERT_TRUE(WaitForIdle());

  Type("quotaEdit", "77");
  Type("contentTypesEdit", "css");
  window->close();
  EXPECT_EQ(Setting("Api", "remain"), "77");
  EXPECT_EQ(Setting("filter", "Content_type"), "css");
}

TEST_F(WindowTest, ExtrasControlsLoadAndSaveTheirKeys) {
  // Without the section: all off, and loading writes nothing.
  WriteSettings();
  Open();
  EXPECT_EQ(Find<QSpinBox>("skipDaysSpin")->value(), 0);
  EXPECT_FALSE(Find<QCheckBox>("useSitemapCheck")->isChecked());
  EXPECT_FALSE(Find<QCheckBox>("robotsRulesCheck")->isChecked());
  EXPECT_EQ(Setting("Extras", "SkipDays"), "");
  window.reset();

  WriteProfileString(config, "Extras", "SkipDays", "7");
  WriteProfileString(config, "Extras", "UseSitemap", "True");
  WriteProfileString(config, "Extras", "RobotsRules", "False");
  Open();
  QSpinBox* days = Find<QSpinBox>("skipDaysSpin");
  EXPECT_EQ(days->value(), 7);
  EXPECT_TRUE(Find<QCheckBox>("useSitemapCheck")->isChecked());
  EXPECT_FALSE(Find<QCheckBox>("robotsRulesCheck")->isChecked());
  EXPECT_EQ(window->controller().state().extras.skipDays.load(), 7);

  // Each user change saves its key and reaches the state.
  days->setFocus();
  QTest::keyClick(days, Qt::Key_Up);
  EXPECT_EQ(Saved("Extras", "SkipDays"), "8");
  EXPECT_EQ(window->controller().state().extras.skipDays.load(), 8);
  QTest::mouseClick(Find<QCheckBox>("robotsRulesCheck"), Qt::LeftButton);
  EXPECT_EQ(Saved("Extras", "RobotsRules"), "True");
  EXPECT_TRUE(window->controller().state().extras.robotsRules.load());
  QTest::mouseClick(Find<QCheckBox>("useSitemapCheck"), Qt::LeftButton);
  EXPECT_EQ(Saved("Extras", "UseSitemap"), "False");
  EXPECT_FALSE(window->controller().state().extras.useSitemap.load());
  EXPECT_EQ(Saved("Extras", "SkipDays"), "8");
}

// The IndexNow group: without the section off and nothing written; the
// user's changes saved to [IndexNow]; a key that is none refuses the start
// with its message, and nothing is pushed.
TEST_F(WindowTest, IndexNowGroupLoadsSavesAndChecksTheKeyOnStart) {
  WriteSettings();
  const std::string before = test::ReadFileBytes(config);
  Open();
  QCheckBox* check = Find<QCheckBox>("indexNowCheck");
  EXPECT_FALSE(check->isChecked());
  EXPECT_EQ(EditText("indexNowKeyEdit"), "");
  EXPECT_TRUE(window->SettingsSaved());
  EXPECT_EQ(test::ReadFileBytes(config), before);

  QTest::mouseClick(check, Qt::LeftButton);
  Type("indexNowKeyEdit", "bad key");
  Type("indexNowEndpointEdit", "https://www.bing.com/indexnow");
  EXPECT_EQ(Saved("IndexNow", "Enabled"), "True");
  EXPECT_EQ(Setting("IndexNow", "Key"), "bad key");
  EXPECT_EQ(Setting("IndexNow", "Endpoint"), "https://www.bing.com/indexnow");
  EXPECT_EQ(Setting("IndexNow", "KeyLocation"), "");

  test::BoxAnswerer boxes;
  Type("siteEdit", site.Url("/"));
  Type("tokenEdit", kToken);
  ClickStart();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.seen().empty() && !window->BackgroundCallRunning(); }, kWaitMs));
  EXPECT_EQ(boxes.seen()[0].text, "IndexNow密钥无效：须为8到128个字符，只能包含字母a-z、A-Z、数字0-9和“-”！");
  EXPECT_EQ(Caption(), "开始");
  EXPECT_TRUE(push.Pushes().empty());

  window.reset();
  Open();
  EXPECT_TRUE(Find<QCheckBox>("indexNowCheck")->isChecked());
  EXPECT_EQ(EditText("indexNowKeyEdit"), "bad key");
  EXPECT_EQ(EditText("indexNowEndpointEdit"), "https://www.bing.com/indexnow");
}

TEST_F(WindowTest, StartChecksShowTheirMessagesAndStartNothing) {
  WriteSettings();
  Open();
  struct Case {
    std::string site, token, quota, text;
    QMessageBox::Icon icon;
  };
  const Case cases[] = {
      {"http://127.0.0.1:1/", "t", "10", "网站【http://127.0.0.1:1/】拒绝连接，请检查网址和端口是否正确、网站是否在运行！",
       QMessageBox::Critical},
      {"garbage ☃ ::/", "t", "10", "URL链接错误,请检查！", QMessageBox::Critical},
      {site.Url("/"), "", "10", "Token未填写！", QMessageBox::Warning},
      {site.Url("/"), "t", "", "推送配额未填写！", QMessageBox::Critical},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " " + c.site);
    test::BoxAnswerer boxes;
    Type("siteEdit", c.site);
    Type("tokenEdit", c.token);
    Type("quotaEdit", c.quota);
    ClickStart();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.seen().empty() && !window->BackgroundCallRunning(); }, kWaitMs));
    ASSERT_EQ(boxes.seen().size(), 1u);
    EXPECT_EQ(boxes.seen()[0].text, c.text);
    EXPECT_EQ(boxes.seen()[0].title, "");
    EXPECT_EQ(boxes.seen()[0].icon, c.icon);
    EXPECT_EQ(boxes.seen()[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    EXPECT_EQ(Caption(), "开始");
  }
  EXPECT_TRUE(push.Pushes().empty());
  EXPECT_EQ(Saved("Api", "Site"), "");
}

// A site that takes the request and never answers: the check gives up
// after its time-out and says so, in the box and in the log, with the
// address and the wait; a missing token is told before any request.
TEST_F(WindowTest, ASilentSiteIsATimeOutNotAWrongAddress) {
  test::LoopbackSocketServer silent([](test::LoopbackConnection& connection) {
    connection.ReadRequest();
    connection.WaitForStop(60s);
  });
  ASSERT_TRUE(silent.Start());
  WriteSettings();
  window = std::make_unique<MainWindow>(dir.path(), StartupHooks{}, TaskOptions{300});
  ASSERT_TRUE(window->Create());
  window->show();
  test::BoxAnswerer boxes;
  Type("siteEdit", silent.Url("/"));
  Type("tokenEdit", "");
  ClickStart();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.seen().empty() && !window->BackgroundCallRunning(); }, kWaitMs));
  EXPECT_EQ(boxes.seen()[0].text, "Token未填写！");
  EXPECT_EQ(silent.ConnectionCount(), 0);

  Type("tokenEdit", "t");
  ClickStart();
  ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.seen().size() == 2 && !window->BackgroundCallRunning(); }, kWaitMs));
  const std::string expected = "网站【" + silent.Url("/") + "】1秒内没有回应（请求超时），请确认网站能否打开，或稍后再试！";
  EXPECT_EQ(boxes.seen()[1].text, expected);
  EXPECT_EQ(boxes.seen()[1].icon, QMessageBox::Warning);
  // The log view shows lines in batches.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        const auto messages = LogMessages();
        return std::find(messages.begin(), messages.end(), expected) != messages.end();
      },
      kWaitMs));
  EXPECT_EQ(Caption(), "开始");
}

TEST_F(WindowTest, WholeTaskFromTheStartButtonAndASecondOneAfterIt) {
  WriteSettings();
  Open();
  Type("siteEdit", site.Url("/"));
  Type("tokenEdit", kToken);
  ClickStart();
  ASSERT_TRUE(WaitForIdle());

  const std::vector<std::string> pushed{site.Url("/a.html"), site.Url("/b.html"), site.Url("/a1.html")};
  EXPECT_EQ(push.PushedUrls(), pushed);
  EXPECT_EQ(LabelText("progressLabel"), "提交URL进度：3/3");
  EXPECT_EQ(LabelText("successCountLabel"), "推送成功条数：3");
  EXPECT_EQ(LabelText("submittedCountLabel"), "推送条数：3");
  EXPECT_EQ(LabelText("remainLabel"), "所剩配额数量：2997");
  EXPECT_EQ(LabelText("crawlCountLabel"), "爬虫获取URL数：3");
  EXPECT_EQ(test::ReadFileBytes(TodaysSuccessLogPath(dir.path())),
            "\r\n>" + pushed[0] + "<\r\n>" + pushed[1] + "<\r\n>" + pushed[2] + "<");
  EXPECT_EQ(Setting("Api", "Site"), site.Url("/"));
  EXPECT_EQ(Setting("Api", "Token"), kToken);

  const auto messages = LogMessages();
  ASSERT_GE(messages.size(), 6u);
  EXPECT_EQ(messages[2], "任务已开始！");
  EXPECT_EQ(messages.back(), "推送【" + pushed[2] + "】成功");
  EXPECT_EQ(U(Find<QPlainTextEdit>("logView")->toPlainText()).find(kToken), std::string::npos);

  // Again: the home links are pushed today already (skipped, counted as
  // submitted), and a.html, fetched before in this run, adds nothing; the
  // counters are the second task's own.
  ClickStart();
  ASSERT_TRUE(WaitForIdle());
  EXPECT_EQ(push.PushedUrls().size(), 3u);
  EXPECT_EQ(LabelText("progressLabel"), "提交URL进度：2/2");
  EXPECT_EQ(LabelText("successCountLabel"), "推送成功条数：0");
  EXPECT_EQ(LabelText("submittedCountLabel"), "推送条数：2");
  EXPECT_EQ(LabelText("crawlCountLabel"), "爬虫获取URL数：2");
  const auto again = LogMessages();
  EXPECT_EQ(std::vector<std::string>(again.end() - 2, again.end()),
            (std::vector<std::string>{"推送【" + pushed[1] + "】失败", "原因：今日已推送成功"}));
}

TEST_F(WindowTest, StopQuestionAnsweredNoThenYes) {
  WriteSettings();
  site.OnRequest([&](const std::string& path) {
    if (path == "/b.html") gate.Wait();
  });
  Open();
  Type("siteEdit", site.Url("/"));
  Type("tokenEdit", kToken);
  Type("depthEdit", "5");
  ClickStart();
  // b.html may be fetched ahead while a.html is still being checked: the
  // stop is asked for once the walk has moved on to b.html (its entry's log
  // line is shown), so that a.html is kept and b.html is the check in flight.
  const auto walkAtB = [&] {
    const auto messages = LogMessages();
    return std::find(messages.begin(), messages.end(), "过滤URL【2/2】") != messages.end();
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return gate.Reached() && Caption() == "停止采集开始推送" && walkAtB(); }, kWaitMs));

  test::BoxAnswerer boxes;
  boxes.Answer(QMessageBox::No);
  ClickStart();
  ASSERT_EQ(boxes.seen().size(), 1u);
  EXPECT_EQ(boxes.seen()[0].text, "是否停止采集开始推送URL？\n当前采集数量【0】");
  EXPECT_EQ(boxes.seen()[0].buttons, QMessageBox::Yes | QMessageBox::No);
  EXPECT_EQ(window->controller().state().stopRequested.load(), 0);

  boxes.Answer(QMessageBox::Yes);
  ClickStart();
  ASSERT_EQ(boxes.seen().size(), 2u);
  EXPECT_EQ(window->controller().state().stopRequested.load(), 1);

  // The confirmed stop ends the request in flight at once: b.html, whose
  // reply is still held, is not gathered; what was gathered is pushed.
  ASSERT_TRUE(WaitForIdle());
  gate.Open();
  EXPECT_EQ(push.PushedUrls(), (std::vector<std::string>{site.Url("/a.html")}));
}

TEST_F(WindowTest, ClearLogAsksFirstAndClearsOnlyTheLogBox) {
  WriteSettings();
  Open();
  const std::string status = LabelText("statusMessageLabel");
  test::BoxAnswerer boxes;
  boxes.Answer(QMessageBox::No);
  boxes.Answer(QMessageBox::Yes);
  auto* clear = Find<QPushButton>("clearLogButton");

  QTest::mouseClick(clear, Qt::LeftButton);
  ASSERT_EQ(boxes.seen().size(), 1u);
  EXPECT_EQ(boxes.seen()[0].text, "是否清空日志？");
  EXPECT_EQ(LogMessages().size(), 2u);

  QTest::mouseClick(clear, Qt::LeftButton);
  EXPECT_EQ(Find<QPlainTextEdit>("logView")->toPlainText(), QString());
  EXPECT_EQ(LabelText("statusMessageLabel"), status);
}

TEST_F(WindowTest, ProgramWritesDoNotRunTheControlsChangeHandlers) {
  // The search page asks for a security check: the worker unticks the box,
  // and the file keeps Included=True for the next start.
  WriteSettings("100", "True");
  search.SetDefaultPage(test::FakeSearch::SecurityCheckPage());
  Open();
  ASSERT_TRUE(Find<QCheckBox>("filterIndexedCheck")->isChecked());
  Type("siteEdit", site.Url("/"));
  Type("tokenEdit", kToken);
  ClickStart();
  ASSERT_TRUE(WaitForIdle());
  EXPECT_FALSE(Find<QCheckBox>("filterIndexedCheck")->isChecked());
  EXPECT_EQ(Saved("filter", "Included"), "True");

  // The quota button fills the quota box, and the core saves it.
  QTest::mouseClick(Find<QPushButton>("fetchQuotaButton"), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return EditText("quotaEdit") == std::to_string(3000 - 4); }, kWaitMs));
  // The save reaches the file after the box shows the text.
  EXPECT_TRUE(QTest::qWaitFor([&] { return Setting("Api", "remain") == std::to_string(3000 - 4); }, kWaitMs))
      << Setting("Api", "remain");
}

TEST_F(WindowTest, DepthAndQuotaBoxesWithBadInput) {
  WriteSettings();
  WriteProfileString(config, "Api", "Site", site.Url("/"));
  WriteProfileString(config, "Api", "Token", kToken);
  // The chain under a.html adds one URL per level: 2 + depth, at most 5.
  // A quota of 0 or a text stops the crawl at once, whatever it gathered.
  struct Case {
    std::string depth, quota, progress;
  };
  const Case cases[] = {
      {"abc", "100", "/2"}, {"-1", "100", "/2"}, {"2.5", "100", "/4"}, {"99", "100", "/7"},
      {"5", "0", ""},       {"5", "many", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.depth + " " + c.quota);
    // A fresh window each time: pages fetched earlier in a run add nothing.
    Open();
    Type("depthEdit", c.depth);
    Type("quotaEdit", c.quota);
    ClickStart();
    ASSERT_TRUE(WaitForIdle());
    const auto messages = LogMessages();
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "任务已开始！"), 1);
    const std::string progress = LabelText("progressLabel");
    if (!c.progress.empty()) {
      EXPECT_EQ(progress.substr(progress.find('/')), c.progress);
    }
  }
}

TEST_F(WindowTest, SettingsFilesThatCannotBeUsedStillOpenTheWindow) {
  // (A file of binary bytes is refused with a message box now, as the
  // other unusable files are: tests/app/test_app_state.cpp.)
  std::string manyLines = "[Api]\r\n";
  for (int i = 0; i < 10000; ++i) manyLines += "key" + std::to_string(i) + "=value\r\n";
  manyLines += "remain=42\r\n";
  const std::pair<std::string, std::string> files[] = {{"10,000 lines", manyLines}};
  for (const auto& [what, bytes] : files) {
    SCOPED_TRACE(what);
    ASSERT_TRUE(test::WriteFileBytes(config, bytes));
    Open();
    EXPECT_TRUE(created);
    EXPECT_EQ(U(window->windowTitle()), "Quillcast 版本：2.75");
    EXPECT_EQ(Caption(), "开始");
  }
  EXPECT_EQ(EditText("quotaEdit"), "42");
}

TEST_F(WindowTest, LogBoxKeepsItsLastLinesAfterAHundredThousand) {
  WriteSettings();
  Open();
  constexpr int kEntries = 100000;
  std::thread worker([&] {
    for (int i = 1; i <= kEntries; ++i) {
      window->events().OnLog(LogEntry{0.5, Utf8ToText("line " + std::to_string(i))});
    }
  });
  worker.join();
  auto* log = Find<QPlainTextEdit>("logView");
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return log->document()->lastBlock().previous().text().endsWith(Q("：line 100000")); }, kWaitMs));
  EXPECT_LE(log->document()->blockCount(), kLogLineCap);
  EXPECT_TRUE(log->document()->firstBlock().text().endsWith(Q("：line 95001")));
}

// Closing while a request hangs ends the process within a second. The
// window runs in a child process (this program again, in the role below),
// since ending the process is the point.
struct CloseRun {
  int status = -1;
  long long closeToEndMs = -1;
  std::string out;
};

long long MonotonicMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Left in the run directory by the test's servers once the request that
// hangs has reached them.
constexpr const char* kRequestOutFile = "request-out";

CloseRun RunCloseChild(const std::string& dir, const std::string& caption, const test::TempDir& scratch) {
  const std::string outPath = scratch.File("child.txt");
  const pid_t child = fork();
  if (child == 0) {
    if (!std::freopen(outPath.c_str(), "w", stdout)) _exit(127);
    const char* argv[] = {"/proc/self/exe", "--close-during-task", dir.c_str(), caption.c_str(), nullptr};
    execv("/proc/self/exe", const_cast<char**>(argv));
    _exit(127);
  }
  CloseRun run;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      break;
    }
    std::this_thread::sleep_for(2ms);
  }
  const long long ended = MonotonicMs();
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.out = test::ReadFileBytes(outPath);
  long long closing = 0;
  if (std::sscanf(run.out.c_str(), "closing %lld", &closing) == 1) run.closeToEndMs = ended - closing;
  return run;
}

TEST_F(WindowTest, ClosingDuringATaskEndsTheProcessPromptly) {
  // The running case's request that hangs leaves this file in its run
  // directory once it is out; the child closes the window only then.
  std::mutex outMutex;
  std::string outMarker;
  std::atomic<bool> crawlingCase{false};
  const auto requestIsOut = [&] {
    std::lock_guard lock(outMutex);
    test::WriteFileBytes(outMarker, "out");
  };
  site.OnRequest([&](const std::string& path) {
    if (path != "/b.html") return;
    if (crawlingCase.load()) requestIsOut();
    gate.Wait();
  });
  // The push interface answers the first push and never the second.
  std::atomic<int> pushes{0};
  test::LoopbackSocketServer stalledPush([&](test::LoopbackConnection& connection) {
    while (!connection.ReadRequest().empty()) {
      if (pushes.fetch_add(1) > 0) {
        requestIsOut();
        connection.WaitForStop(120s);
        return;
      }
      const std::string body = R"({"remain":9,"success":1})";
      connection.Write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                       std::to_string(body.size()) + "\r\n\r\n" + body);
    }
  });
  ASSERT_TRUE(stalledPush.Start());

  struct Case {
    const char* phase;
    const char* caption;
    std::string pushApi;
  };
  const Case cases[] = {
      {"crawling", "停止采集开始推送", push.BaseUrl()},
      {"pushing", "停止推送", stalledPush.BaseUrl()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.phase);
    test::TempDir runDir;
    test::TempDir scratch;
    const std::string path = ConfigFilePath(runDir.path());
    ASSERT_TRUE(WriteDefaultConfigFile(path));
    WriteProfileString(path, "Api", "Site", site.Url("/"));
    WriteProfileString(path, "Api", "Token", kToken);
    WriteProfileString(path, "Api", "remain", "100");
    WriteProfileString(path, "filter", "Included", "False");
    WriteProfileString(path, "Endpoints", "PushApi", c.pushApi);
    if (std::string(c.phase) == "pushing") gate.Open();
    crawlingCase.store(std::string(c.phase) == "crawling");
    {
      std::lock_guard lock(outMutex);
      outMarker = runDir.File(kRequestOutFile);
    }

    const CloseRun run = RunCloseChild(runDir.path(), c.caption, scratch);
    EXPECT_EQ(run.status, 0) << run.out;
    ASSERT_GE(run.closeToEndMs, 0) << run.out;
    // The time itself is measured here, not judged: --gtest_output=xml shows it.
    RecordProperty(std::string("closeToEndMs_") + c.phase, static_cast<int>(run.closeToEndMs));
    // The close gives up after kCloseWaitLimit (1.3 s); one that waited for
    // the hung request would take its deadline (15 s and more). The bound is
    // only that: generous, for two busy cores under sanitizers.
    EXPECT_LT(run.closeToEndMs, 8000);
    EXPECT_NE(run.out.find("asked 任务正在进行，确定退出吗？"), std::string::npos) << run.out;
    if (std::string(c.phase) == "pushing") {
      // The success log holds the one push that was answered, whole.
      EXPECT_EQ(test::ReadFileBytes(TodaysSuccessLogPath(runDir.path())), "\r\n>" + site.Url("/a.html") + "<");
    }
  }
}

// The child's role: open the window on `dir` (its settings are filled in),
// start the task, and close the window once the caption reads `caption`.
int CloseDuringTaskChild(const std::string& dir, const std::string& caption) {
  MainWindow window(dir, {});
  if (!window.Create()) return 10;
  window.show();
  auto* start = window.findChild<QPushButton*>(QStringLiteral("startButton"));
  QTest::mouseClick(start, Qt::LeftButton);
  if (!QTest::qWaitFor([&] { return start->text() == QString::fromStdString(caption); }, kWaitMs)) return 11;
  // Until the request that hangs is out (the test's server says so).
  const std::string out = dir + "/" + kRequestOutFile;
  if (!QTest::qWaitFor([&] { return std::filesystem::exists(out); }, kWaitMs)) return 12;
  std::printf("closing %lld\n", MonotonicMs());
  std::fflush(stdout);
  // The question closing asks during a task, answered with Return.
  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, [&answer] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    answer.stop();
    std::printf("asked %s\n", box->text().toStdString().c_str());
    std::fflush(stdout);
    QTest::keyClick(box, Qt::Key_Return);
  });
  answer.start(5);
  // Closing either returns once the task has ended (its transfers are given
  // up) and the program ends here, or ends the process itself when the
  // task does not end in time; either way within the limit.
  window.close();
  return 0;
}

// The batch box and the daily schedule: loaded from their sections, saved
// when changed, and a due schedule starts the task by itself, its lines in
// the log and no box shown.
TEST_F(WindowTest, BatchAndScheduleOptionsAndTheScheduledStart) {
  WriteSettings();
  WriteProfileString(config, "Api", "Site", site.Url("/"));
  WriteProfileString(config, "Api", "Token", "t");
  WriteProfileString(config, "Push", "Batch", "True");
  // Enabled at midnight and never run: due as soon as the window runs.
  WriteProfileString(config, "Schedule", "Enabled", "True");
  WriteProfileString(config, "Schedule", "Time", "00:00");
  Open();
  ASSERT_TRUE(created);
  EXPECT_TRUE(Find<QCheckBox>("batchPushCheck")->isChecked());
  EXPECT_TRUE(Find<QCheckBox>("scheduleCheck")->isChecked());
  EXPECT_EQ(Find<QTimeEdit>("scheduleTimeEdit")->time(), QTime(0, 0));
  auto* scheduleTimer = Find<QTimer>("scheduleTimer");
  EXPECT_TRUE(scheduleTimer->isActive());

  push.SetReplies([](const test::FakePushApi::Push& request) {
    const auto lines = std::count(request.body.begin(), request.body.end(), '\n') + 1;
    return test::FakePushApi::Reply{R"({"remain":90,"success":)" + std::to_string(lines) + "}"};
  });
  test::BoxAnswerer boxes;
  scheduleTimer->setInterval(10);
  // The caption reads 开始 before the window has seen the task start too:
  // the task's summary is what shows it has seen the task end.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return push.Pushes().size() == 1 && Caption() == "开始" &&
               !Find<QLabel>("taskSummaryLabel")->text().isEmpty();
      },
      kWaitMs));
  EXPECT_EQ(push.Pushes()[0].body, site.Url("/a.html") + "\n" + site.Url("/b.html") + "\n" + site.Url("/a1.html"));
  EXPECT_TRUE(boxes.seen().empty());
  const auto messages = LogMessages();
  EXPECT_NE(std::find(messages.begin(), messages.end(), "计划任务：每日推送开始"), messages.end());
  EXPECT_FALSE(Setting("Schedule", "LastRun").empty());
  QTest::qWait(100);
  EXPECT_EQ(push.Pushes().size(), 1u);  // once a day

  QTest::mouseClick(Find<QCheckBox>("batchPushCheck"), Qt::LeftButton);
  EXPECT_EQ(Saved("Push", "Batch"), "False");
  Find<QTimeEdit>("scheduleTimeEdit")->setTime(QTime(4, 45));
  EXPECT_EQ(Setting("Schedule", "Time"), "04:45");
  QTest::mouseClick(Find<QCheckBox>("scheduleCheck"), Qt::LeftButton);
  EXPECT_EQ(Setting("Schedule", "Enabled"), "False");
}

}  // namespace
}  // namespace qc

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (argc == 4 && std::string(argv[1]) == "--close-during-task") return qc::CloseDuringTaskChild(argv[2], argv[3]);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
