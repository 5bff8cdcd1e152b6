// Several sites and the push history in the real window (offscreen), over
// run directories of three profiles with a week of daily logs each: the
// site box, "删除网站", the history page's counts, search and CSV, and the
// re-push of selected URLs against loopback servers.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <memory>
#include <tuple>
#include <utility>

#include "app/config_file.h"
#include "app/date_time.h"
#include "app/profile_file.h"
#include "app/success_log.h"
#include "support/fake_services.h"
#include "support/history_fixture.h"
#include "support/site_server.h"
#include "support/temp_dir.h"
#include "window/box_answerer.h"
#include "window/find_child.h"
#include "window/history_chart.h"
#include "window/history_model.h"
#include "window/history_page.h"
#include "window/main_window.h"

namespace qc {
namespace {

namespace fs = std::filesystem;
// One generous timeout for every wait below, so a stuck step fails the test instead of hanging it.
constexpr int kWaitMs = 30000;

class SitesWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The root page links to /crawled.html, the one page a crawl of this site finds.
    site.Page("/", "<a href=\"/crawled.html\">c</a>");
    site.Page("/crawled.html", "c");
    ASSERT_TRUE(site.Start());
    ASSERT_TRUE(push.Start());
    // A day number as a double, so today - n names the log n days back.
    today = OleDateNow();
    // perDay 3, 1 and 2: from the row counts below, a profile gets perDay entries on its oldest
    // day rising by one a day, so 3 gives 3 + 4 + ... + 9 = 42 entries over the week.
    Profile(dir.path(), "https://one.example/", "100", 3);
    Profile(dir.File("sites/two.example"), "https://two.example/", "200", 1);
    Profile(dir.File("sites/three.example"), "https://three.example/", "300", 2);
  }
  // Destroys the window at the end of each test, before the fixture's servers and temp directory
  // go.
  void TearDown() override { window.reset(); }

  void Profile(const std::string& directory, const std::string& address, const std::string& quota, int perDay) {
    test::WriteProfile(directory, address, today, 7, perDay);
    WriteProfileString(ConfigFilePath(directory), "Api", "remain", quota);
    // Pushes from every profile go to the fake push API.
    WriteProfileString(ConfigFilePath(directory), "Endpoints", "PushApi", push.BaseUrl());
  }

  MainWindow& Open() {
    // Opened only after the profiles are written, so the window reads them as it is created.
    window = std::make_unique<MainWindow>(dir.path(), StartupHooks{});
    EXPECT_TRUE(window->Create());
    window->show();
    return *window;
  }
  template <typename T>
  T* Find(const char* name) {
    return test::FindNamed<T>(*window, name);
  }
  std::string Text(const char* name) { return Find<QLineEdit>(name)->text().toStdString(); }
  void Click(const char* name) { QTest::mouseClick(Find<QPushButton>(name), Qt::LeftButton); }
  void Choose(int index) {
    auto* box = Find<QComboBox>("siteBox");
    box->setCurrentIndex(index);
    // setCurrentIndex alone does not emit activated, the signal for a user's choice, so the test
    // emits it to act as the user.
    emit box->activated(index);
  }
  bool WaitForProfile(const std::string& directory) {
    return QTest::qWaitFor(
        [&] { return window->profileDirectory() == directory && !window->BackgroundCallRunning(); }, kWaitMs);
  }
  // Shows the history page and waits until it has read the logs.
  HistoryPage& History() {
    HistoryPage& page = window->historyPage();
    Find<QTabWidget>("pageTabs")->setCurrentWidget(&page);
    EXPECT_TRUE(QTest::qWaitFor([&] { return page.Settled(); }, kWaitMs));
    return page;
  }
  // Starts an action of the page and waits until it has handed on its rows
  // (they are gathered off the window thread).
  template <typename Start>
  void Act(HistoryPage& page, Start start) {
    // The spy exists before the action starts, so a finish emitted early is not missed.
    QSignalSpy finished(&page, &HistoryPage::actionFinished);
    start();
    EXPECT_TRUE(page.Busy());
    EXPECT_FALSE(Find<QPushButton>("copyUrlsButton")->isEnabled());
    EXPECT_TRUE(finished.wait(kWaitMs));
    EXPECT_TRUE(Find<QPushButton>("copyUrlsButton")->isEnabled());
  }
  void Search(HistoryPage& page, const QString& text) {
    // The spy is made before the text changes; Settled() is checked first because the page may
    // already be settled when the call returns.
    QSignalSpy settled(&page, &HistoryPage::settled);
    Find<QLineEdit>("historySearchEdit")->setText(text);
    EXPECT_TRUE(page.Settled() || settled.wait(kWaitMs));
  }

  test::SiteServer site;
  test::FakePushApi push;
  test::TempDir dir;
  double today = 0;
  std::unique_ptr<MainWindow> window;
};

TEST_F(SitesWindowTest, TheSiteBoxListsTheProfilesAndChoosingOneLoadsIt) {
  Open();
  auto* box = Find<QComboBox>("siteBox");
  // The run directory's profile comes first, then the others alphabetically, which puts three
  // before two.
  ASSERT_EQ(box->count(), 3);
  EXPECT_EQ(box->itemText(0).toStdString(), "https://one.example/");
  EXPECT_EQ(box->itemText(1).toStdString(), "https://three.example/");
  EXPECT_EQ(box->itemText(2).toStdString(), "https://two.example/");
  EXPECT_EQ(Text("siteEdit"), "https://one.example/");
  EXPECT_EQ(Text("quotaEdit"), "100");

  Choose(2);
  ASSERT_TRUE(WaitForProfile(dir.File("sites/two.example")));
  EXPECT_EQ(Text("siteEdit"), "https://two.example/");
  EXPECT_EQ(Text("quotaEdit"), "200");
  // What is typed now is saved to the chosen profile's file only.
  QLineEdit* quota = Find<QLineEdit>("quotaEdit");
  // Cleared first so the typed "250" replaces "200" instead of adding to it.
  quota->setText(QString());
  QTest::keyClicks(quota, "250");
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->SettingsSaved(); }, kWaitMs));
  EXPECT_EQ(ReadProfileString(ConfigFilePath(dir.File("sites/two.example")), "Api", "remain"), "250");
  // The run directory's file still holds its own quota.
  EXPECT_EQ(ReadProfileString(ConfigFilePath(dir.path()), "Api", "remain"), "100");

  // The history page follows the chosen site.
  HistoryPage& page = History();
  // two.example was written with perDay 1: 1 + 2 + ... + 7 = 28 rows.
  EXPECT_EQ(page.model().rowCount(), 1 + 2 + 3 + 4 + 5 + 6 + 7);
  Choose(0);
  ASSERT_TRUE(WaitForProfile(dir.path()));
  // Back on the first profile, perDay 3: 3 + 4 + ... + 9 = 42 rows.
  EXPECT_TRUE(QTest::qWaitFor([&] { return page.Settled() && page.model().rowCount() == 3 + 4 + 5 + 6 + 7 + 8 + 9; },
                              kWaitMs));
}

TEST_F(SitesWindowTest, DeleteSiteAsksNamingItAndKeepsItsLogs) {
  Open();
  test::BoxAnswerer boxes;
  // The first profile is the program's own directory: never moved.
  Click("deleteSiteButton");
  ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.seen().size() == 1; }, kWaitMs));
  // The refusal says the site cannot be deleted, and the run directory's file stays.
  EXPECT_NE(boxes.seen()[0].text.find("不能删除"), std::string::npos);
  EXPECT_TRUE(fs::exists(ConfigFilePath(dir.path())));

  Choose(1);
  const std::string three = dir.File("sites/three.example");
  ASSERT_TRUE(WaitForProfile(three));
  // Read before deletion so the moved copy can be compared byte for byte.
  const std::string log = test::ReadFileBytes(SuccessLogPath(three, today - 2));
  ASSERT_FALSE(log.empty());
  Click("deleteSiteButton");  // answered No
  ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.seen().size() == 2; }, kWaitMs));
  EXPECT_NE(boxes.seen()[1].text.find("是否删除网站【https://three.example/】"), std::string::npos);
  EXPECT_TRUE(fs::exists(three));

  boxes.Answer(QMessageBox::Yes);
  Click("deleteSiteButton");
  ASSERT_TRUE(WaitForProfile(dir.path()));
  EXPECT_FALSE(fs::exists(three));
  std::vector<fs::path> kept;
  // The deleted profile is moved, not erased: exactly one folder under sites-deleted, named
  // "three.example-" followed by a suffix.
  for (const auto& entry : fs::directory_iterator(dir.File("sites-deleted"))) kept.push_back(entry.path());
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].filename().string().rfind("three.example-", 0), 0u);
  EXPECT_EQ(test::ReadFileBytes(SuccessLogPath(kept[0].string(), today - 2)), log);
  // Two sites remain and the window falls back to the run directory's profile.
  EXPECT_EQ(Find<QComboBox>("siteBox")->count(), 2);
  EXPECT_EQ(Text("siteEdit"), "https://one.example/");
}

TEST_F(SitesWindowTest, HistoryCountsPerDaySearchAndCsvMatchTheFiles) {
  // A log ten days back with a URL holding a comma and quotes, and one with Chinese text, for CSV
  // quoting and search.
  test::WriteDailyLog(dir.path(), today - 10, {"https://one.example/a,b?q=\"x\"", "https://one.example/新闻"});
  Open();
  HistoryPage& page = History();
  const std::vector<HistoryDay>& days = page.chart().days();
  // Thirty days, oldest first, so today is index 29 and back days ago is index 29 - back.
  ASSERT_EQ(days.size(), 30u);
  for (int back = 0; back < 30; ++back) {
    const std::string file = test::ReadFileBytes(SuccessLogPath(dir.path(), today - back));
    int entries = 0;
    // Each entry starts with "\r\n>", so counting that marker counts the day's entries.
    for (std::size_t at = file.find("\r\n>"); at != std::string::npos; at = file.find("\r\n>", at + 1)) ++entries;
    EXPECT_EQ(days[29 - static_cast<std::size_t>(back)].count, entries) << back;
  }
  // Two entries ten days back plus 3 + 4 + ... + 9 from the week gives 44.
  EXPECT_EQ(page.model().rowCount(), 2 + 3 + 4 + 5 + 6 + 7 + 8 + 9);

  // Search ignores case: "P7.HTML" finds p7.html.
  Search(page, QStringLiteral("P7.HTML"));
  ASSERT_EQ(page.model().rowCount(), 2);  // 5 and 6 days ago: 8 and 9 entries
  Search(page, QStringLiteral("新闻"));
  ASSERT_EQ(page.model().rowCount(), 1);
  Search(page, QStringLiteral("one.example/a"));
  ASSERT_EQ(page.model().rowCount(), 1);
  const QString path = QString::fromStdString(dir.File("shown.csv"));
  // Exports only the rows the search left, here one.
  Act(page, [&] { page.ExportTo(path); });
  const std::string date = TextToUtf8(FormatDateTime(today - 10, "yyyy-MM-dd", {}, true));
  // The URL is wrapped in quotes and each inner quote doubled, because it holds a comma and
  // quotes.
  EXPECT_EQ(test::ReadFileBytes(path.toStdString()),
            "\xEF\xBB\xBF日期,URL\r\n" + date + ",\"https://one.example/a,b?q=\"\"x\"\"\"\r\n");
  // The export says where it wrote, and why it could not.
  auto* outcome = Find<QLabel>("historyActionLabel");
  EXPECT_EQ(outcome->text(), QStringLiteral("已导出 1 条到 %1").arg(path));
  // Writing into a folder that does not exist fails, and the label must say so.
  Act(page, [&] { page.ExportTo(QString::fromStdString(dir.File("no-such-folder/shown.csv"))); });
  EXPECT_TRUE(outcome->text().startsWith(QStringLiteral("导出失败："))) << outcome->text().toStdString();
  EXPECT_TRUE(outcome->text().contains(QStringLiteral("no-such-folder"))) << outcome->text().toStdString();

  // The table is one Tab stop, whatever its rows: Tab and Shift+Tab leave it.
  QApplication::setActiveWindow(window.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  for (const Qt::Key key : {Qt::Key_Tab, Qt::Key_Backtab}) {
    page.table().setFocus();
    // With a current cell, a table that moved between cells on Tab would keep the focus; the
    // checks show it leaves.
    page.table().setCurrentIndex(page.table().model()->index(0, 0));
    QTest::keyClick(&page.table(), key);
    EXPECT_NE(QApplication::focusWidget(), &page.table());
  }
  page.table().clearSelection();

  // Sorting by URL, then copying two selected rows, and then all of them.
  Search(page, QStringLiteral("/d0/"));
  QTableView& table = page.table();
  QSignalSpy sorted(&page, &HistoryPage::settled);
  table.sortByColumn(HistoryModel::UrlColumn, Qt::DescendingOrder);
  ASSERT_TRUE(page.Settled() || sorted.wait(kWaitMs));
  table.selectRow(0);
  table.selectionModel()->select(table.model()->index(2, 0),
                                 QItemSelectionModel::Select | QItemSelectionModel::Rows);
  Act(page, [&] { QTest::mouseClick(Find<QPushButton>("copyUrlsButton"), Qt::LeftButton); });
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(),
            "https://one.example/d0/p2.html\nhttps://one.example/d0/p0.html");
  EXPECT_EQ(Find<QLabel>("historyActionLabel")->text(), QStringLiteral("已复制 2 个URL"));
  table.selectAll();
  Act(page, [&] { page.CopySelected(); });
  // One URL per line, so the newline count plus one equals the number of rows.
  EXPECT_EQ(QApplication::clipboard()->text().count(QLatin1Char('\n')) + 1, table.model()->rowCount());
}

TEST_F(SitesWindowTest, RepushOfTwoSelectedUrlsPushesThemIntoTodaysLog) {
  const std::string first = site.Url("/old/1.html");
  const std::string second = site.Url("/old/2.html");
  WriteProfileString(ConfigFilePath(dir.path()), "Api", "Site", site.Url("/"));
  // A site and token are set so the re-push can run.
  WriteProfileString(ConfigFilePath(dir.path()), "Api", "Token", "tok");
  test::WriteDailyLog(dir.path(), today - 3, {first, second, site.Url("/old/3.html")});
  Open();
  HistoryPage& page = History();
  Search(page, QStringLiteral("/old/"));
  ASSERT_EQ(page.model().rowCount(), 3);
  // The summary ends with the number of rows the search found.
  EXPECT_TRUE(Find<QLabel>("historySummaryLabel")->text().endsWith(QStringLiteral("条推送成功记录，搜索到 3 条")));
  // Newest first: the day's last entry leads.
  page.table().selectRow(1);
  page.table().selectionModel()->select(page.table().model()->index(2, 0),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
  test::BoxAnswerer boxes;
  boxes.Answer(QMessageBox::Yes);
  Click("repushButton");
  ASSERT_TRUE(QTest::qWaitFor([&] { return push.PushedUrls().size() == 2 && !window->BackgroundCallRunning() &&
                                           window->controller().State() == TaskState::Idle; },
                              kWaitMs));
  EXPECT_NE(boxes.seen().at(0).text.find("是否重新推送所选的2个URL"), std::string::npos);
  // Pushed in the table's order, second before first.
  EXPECT_EQ(push.PushedUrls(), (std::vector<std::string>{second, first}));
  // The crawled page was never requested, so the re-push pushed the chosen URLs without crawling
  // the site.
  EXPECT_EQ(site.Requests("/crawled.html"), 0);
  const std::string todays = test::ReadFileBytes(SuccessLogPath(dir.path(), today));
  // Each entry is written as "\r\n>url<"; the two re-pushed URLs end today's log in the order
  // pushed.
  const std::string added = "\r\n>" + second + "<\r\n>" + first + "<";
  ASSERT_GT(todays.size(), added.size());
  EXPECT_EQ(todays.substr(todays.size() - added.size()), added);
}

// Two profiles due at the same minute, the shown one and another: both run
// from the schedule timer, one after the other, each into its own daily
// log; the other's lines name its site and leave the shown counters alone.
TEST_F(SitesWindowTest, ScheduledRunsOfTwoProfilesDueAtOnceRunOneAfterTheOther) {
  test::SiteServer second;
  // A second site for the other profile, with its own single page.
  second.Page("/", "<a href=\"/second.html\">s</a>");
  second.Page("/second.html", "s");
  ASSERT_TRUE(second.Start());
  const std::string two = dir.File("sites/two.example");
  for (const auto& [directory, address] : {std::pair{dir.path(), site.Url("/")}, std::pair{two, second.Url("/")}}) {
    const std::string config = ConfigFilePath(directory);
    WriteProfileString(config, "Api", "Site", address);
    WriteProfileString(config, "Api", "Token", "tok");
    WriteProfileString(config, "filter", "Included", "False");
    // Enabled at midnight and never run: due as soon as the window runs.
    WriteProfileString(config, "Schedule", "Enabled", "True");
    WriteProfileString(config, "Schedule", "Time", "00:00");
  }
  Open();
  test::BoxAnswerer boxes;
  // A 10 ms interval makes the due check run almost at once.
  Find<QTimer>("scheduleTimer")->setInterval(10);
  const std::string secondPushed = ">" + second.Url("/second.html") + "<";
  const QString otherStarted = QString::fromStdString("【" + second.Url("/") + "】计划任务：每日推送开始");
  const auto logView = [&] { return Find<QPlainTextEdit>("logView")->toPlainText(); };
  // The other profile's run has recorded its push (the shown one's ended
  // before it began), its start has been handled, and the log view, which
  // shows lines in batches, has shown its first line.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return !window->BackgroundCallRunning() &&
               test::ReadFileBytes(SuccessLogPath(two, OleDateNow())).find(secondPushed) != std::string::npos &&
               logView().contains(otherStarted);
      },
      kWaitMs))
      << logView().toStdString();
  // The shown profile's push comes first, then the other's.
  EXPECT_EQ(push.PushedUrls(), (std::vector<std::string>{site.Url("/crawled.html"), second.Url("/second.html")}));
  // Scheduled runs open no message boxes.
  EXPECT_TRUE(boxes.seen().empty());
  const std::string shownLog = test::ReadFileBytes(SuccessLogPath(dir.path(), OleDateNow()));
  const std::string otherLog = test::ReadFileBytes(SuccessLogPath(two, OleDateNow()));
  EXPECT_NE(shownLog.find(">" + site.Url("/crawled.html") + "<"), std::string::npos);
  // Neither daily log names the other profile's site.
  EXPECT_EQ(shownLog.find(second.Url("/")), std::string::npos);
  EXPECT_EQ(otherLog.find(site.Url("/")), std::string::npos);
  // The shown counter counts only the shown profile's one push.
  EXPECT_EQ(Find<QLabel>("successCountLabel")->text(), QStringLiteral("推送成功条数：1"));
  EXPECT_EQ(Text("siteEdit"), site.Url("/"));
  // The other profile's run recorded when it ran.
  EXPECT_FALSE(ReadProfileString(ConfigFilePath(two), "Schedule", "LastRun").empty());
}

TEST_F(SitesWindowTest, StartingWithANewAddressAddsAProfile) {
  WriteProfileString(ConfigFilePath(dir.path()), "Api", "Token", "tok");
  Open();
  // The same server under another host name: another site.
  const std::string address = "http://localhost:" + std::to_string(site.Port()) + "/";
  QLineEdit* edit = Find<QLineEdit>("siteEdit");
  edit->setText(QString::fromStdString(address));
  // Depth 1 keeps the crawl to the root page and its links.
  Find<QLineEdit>("depthEdit")->setText(QStringLiteral("1"));
  QTest::mouseClick(Find<QPushButton>("startButton"), Qt::LeftButton);
  // The new profile's folder is named after the host and port.
  const std::string created = dir.File("sites/localhost_" + std::to_string(site.Port()));
  ASSERT_TRUE(WaitForProfile(created));
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->controller().State() == TaskState::Idle &&
                                           !window->BackgroundCallRunning() && !push.PushedUrls().empty(); },
                              kWaitMs));
  EXPECT_EQ(ReadProfileString(ConfigFilePath(created), "Api", "Site"), address);
  // Started from the settings shown: the quota and the endpoints came along.
  EXPECT_EQ(ReadProfileString(ConfigFilePath(created), "Api", "remain"), "100");
  EXPECT_NE(test::ReadFileBytes(SuccessLogPath(created, today)).find(address), std::string::npos);
  // The run directory's log gets nothing from the new site.
  EXPECT_EQ(test::ReadFileBytes(SuccessLogPath(dir.path(), today)).find(address), std::string::npos);
  // The three profiles from SetUp plus the new one.
  EXPECT_EQ(Find<QComboBox>("siteBox")->count(), 4);
}


// Two sites typed one after the other into a fresh run directory, as a new
// user would: the first goes into the run directory's own file, the second
// gets a folder of its own, and nothing typed for one lands in the other's
// file or daily log. The quota is typed last, just before each start.
TEST(SecondSite, TypedAfterTheFirstGetsItsOwnProfile) {
  test::SiteServer first;
  test::SiteServer second;
  first.Page("/", "<a href=\"/one.html\">1</a>");
  first.Page("/one.html", "1");
  second.Page("/", "<a href=\"/two.html\">2</a>");
  second.Page("/two.html", "2");
  test::FakePushApi push;
  ASSERT_TRUE(first.Start() && second.Start() && push.Start());
  test::TempDir dir;
  // The run directory as the first start leaves it: the default file.
  const std::string config = ConfigFilePath(dir.path());
  // Starts from the default file, as a first run leaves it, with only the push endpoint changed.
  ASSERT_TRUE(WriteDefaultConfigFile(config));
  WriteProfileString(config, "Endpoints", "PushApi", push.BaseUrl());
  MainWindow window(dir.path(), StartupHooks{});
  ASSERT_TRUE(window.Create());
  window.show();
  const auto type = [&](const char* name, const std::string& text) {
    QLineEdit* edit = test::FindNamed<QLineEdit>(window, name);
    edit->setFocus();
    // Ctrl+A selects the field's text, so the typing replaces it.
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(edit, QString::fromStdString(text));
  };
  const auto runTask = [&](const std::string& site, const std::string& token, const std::string& quota) {
    // Counted before the start, so the wait below needs a new push from this task.
    const std::size_t before = push.Pushes().size();
    type("siteEdit", site);
    type("tokenEdit", token);
    type("quotaEdit", quota);
    QTest::mouseClick(test::FindNamed<QPushButton>(window, "startButton"), Qt::LeftButton);
    // SettingsSaved is part of the wait so the typed values are on disk before the files are read.
    return QTest::qWaitFor([&] { return push.Pushes().size() > before && !window.BackgroundCallRunning() &&
                                        window.controller().State() == TaskState::Idle && window.SettingsSaved(); },
                           kWaitMs);
  };
  ASSERT_TRUE(runTask(first.Url("/"), "token-one", "10"));
  ASSERT_TRUE(runTask(second.Url("/"), "token-two", "7"));

  // The second site's folder is named from its host and port.
  const std::string secondDir = dir.File("sites/127.0.0.1_" + std::to_string(second.Port()));
  EXPECT_EQ(window.profileDirectory(), secondDir);
  for (const auto& [directory, site, token, quota] :
       {std::tuple{dir.path(), first.Url("/"), "token-one", "10"}, std::tuple{secondDir, second.Url("/"), "token-two", "7"}}) {
    SCOPED_TRACE(directory);
    EXPECT_EQ(ReadProfileString(ConfigFilePath(directory), "Api", "Site"), site);
    EXPECT_EQ(ReadProfileString(ConfigFilePath(directory), "Api", "Token"), token);
    EXPECT_EQ(ReadProfileString(ConfigFilePath(directory), "Api", "remain"), quota);
    // The push endpoint was carried into the second profile's file too.
    EXPECT_EQ(ReadProfileString(ConfigFilePath(directory), "Endpoints", "PushApi"), push.BaseUrl());
  }
  const std::string firstLog = test::ReadFileBytes(SuccessLogPath(dir.path(), OleDateNow()));
  const std::string secondLog = test::ReadFileBytes(SuccessLogPath(secondDir, OleDateNow()));
  // Each log holds exactly its own site's one page.
  EXPECT_EQ(firstLog, "\r\n>" + first.Url("/one.html") + "<");
  EXPECT_EQ(secondLog, "\r\n>" + second.Url("/two.html") + "<");
  ASSERT_EQ(push.Pushes().size(), 2u);
  EXPECT_EQ(push.Pushes()[1].token, "token-two");
  auto* box = test::FindNamed<QComboBox>(window, "siteBox");
  ASSERT_EQ(box->count(), 2);
  EXPECT_EQ(box->itemText(0).toStdString(), first.Url("/"));
  EXPECT_EQ(box->itemText(1).toStdString(), second.Url("/"));
  // The second site stays chosen after its task.
  EXPECT_EQ(box->currentIndex(), 1);
}
}  // namespace
}  // namespace qc

int main(int argc, char** argv) {
  // Uses the offscreen platform unless another is set, so the tests run without a display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
