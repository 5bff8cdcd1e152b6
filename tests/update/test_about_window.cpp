// The about window and the about page's browser box, on Qt's offscreen
// platform, against loopback update servers.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>

#include <atomic>
#include <chrono>
#include <memory>
#include <vector>

#include "base/encoding.h"
#include "support/fake_ports.h"
#include "support/loopback_server.h"
#include "support/loopback_socket_server.h"
#include "update/about_window.h"
#include "support/temp_dir.h"
#include "update/recording_opener.h"
#include "update/update_service.h"

namespace qc {
namespace {

// Serves the three pages and the update reply; counts every other path.
class PageServer {
 public:
  // The default reply names version 2.75, the same as the fixture's installed version, so an
  // update check against this server finds nothing newer. Each page answers "<p>server NAME</p>"
  // followed by extra_. The handlers read extra_ only when a request is served, which is why
  // SetExtra still works after construction.
  explicit PageServer(std::string updateReply = "最新版本[2.75]") {
    for (const char* name : {"about", "notice", "edition"}) {
      const std::string path = std::string("/") + name + ".html";
      // The lambda captures name, which points at a string literal, so it stays valid for as long
      // as the server runs.
      server_.Get(path, [this, name](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string("<p>server ") + name + "</p>" + extra_, "text/html; charset=utf-8");
      });
    }
    server_.Get("/baidu_upload.php", [updateReply](const httplib::Request&, httplib::Response& res) {
      res.set_content(updateReply, "text/plain; charset=utf-8");
    });
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a constructor; a
    // failed start shows up later as pages that never arrive.
    EXPECT_TRUE(server_.Start());
  }
  // More markup for every page; set before the first request.
  void SetExtra(std::string extra) { extra_ = std::move(extra); }
  std::string BaseUrl() const { return server_.BaseUrl(); }
  int Requests() const { return server_.RequestCount(); }

 private:
  test::LoopbackServer server_;
  std::string extra_;
};

// Context hands out pointers to prompter and opener, so the Fixture must outlive every window or
// call given that context. endProgram only counts calls, so a Yes answer never ends the test
// process.
struct Fixture {
  test::ScriptedPrompter prompter;
  test::RecordingOpener opener;
  int ended = 0;

  AboutContext Context(const std::string& serverUrl) {
    AboutContext context;
    context.serverUrl = serverUrl;
    // The run directory appears on the built-in about page as the place of Bd_Config.ini, which
    // the first test checks.
    context.facts = {"2.75", "/srv/quillcast"};
    context.installedVersion = 2.75;
    context.prompter = &prompter;
    context.browser = &opener;
    context.endProgram = [this] { ++ended; };
    return context;
  }
};

// Plain text, so checks match what a user reads rather than the markup.
QString Shown(QTextBrowser* browser) { return browser->toPlainText(); }

// Serves events until `done` holds or `limitMs` passes.
template <typename Done>
bool WaitFor(Done done, int limitMs = 10000) {
  // qWait keeps the event loop running between checks, so replies delivered through Qt events can
  // arrive. A false result means the limit passed first, 10 seconds by default.
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > limitMs) return false;
    QTest::qWait(10);
  }
  return true;
}

// Clicks the first link whose text is `text`, where a user would.
void ClickLink(QTextBrowser* browser, const QString& text) {
  // find searches from the start of the document, so the first occurrence wins.
  QTextCursor found = browser->document()->find(text);
  ASSERT_FALSE(found.isNull()) << text.toStdString();
  QTextCursor middle(browser->document());
  // One character into the match puts the point inside the link text rather than on its left edge.
  // For example, a match starting at 40 is clicked at the centre of character 41.
  middle.setPosition(found.selectionStart() + 1);
  const QPoint at = browser->cursorRect(middle).center();
  // cursorRect gives viewport coordinates, and QTextBrowser takes its mouse events on the
  // viewport, so the click goes there.
  QTest::mouseClick(browser->viewport(), Qt::LeftButton, Qt::NoModifier, at);
}

TEST(AboutWindow, IsASmallModalWindowWithoutCaptionCoveredByTheAboutPage) {
  Fixture fixture;
  // An empty server address makes the window show the built-in page straight away, so nothing here
  // waits for the network.
  AboutWindow window(fixture.Context(""));
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  EXPECT_EQ(window.size(), QSize(576, 460));
  EXPECT_TRUE(window.windowTitle().isEmpty());
  EXPECT_TRUE(window.isModal());
  QTextBrowser* browser = window.browser();
  // The box is the window's size plus 4 in each direction (576+4, 460+4), placed 2 pixels out on
  // every side so its frame lies outside the window.
  EXPECT_EQ(browser->geometry(), QRect(-2, -2, 580, 464));
  EXPECT_EQ(browser->contextMenuPolicy(), Qt::NoContextMenu);
  EXPECT_FALSE(browser->openLinks());
  EXPECT_FALSE(browser->openExternalLinks());
  EXPECT_TRUE(Shown(browser).contains(QStringLiteral("Quillcast 2.75")));
  EXPECT_TRUE(Shown(browser).contains(QStringLiteral("/srv/quillcast/Bd_Config.ini")));
}

TEST(AboutWindow, PagesLoadNothingByThemselvesAndOnlyHttpLinksReachTheBrowser) {
  PageServer server;
  // The extra markup adds links with four different schemes or forms, a script, and images and a
  // stylesheet pointing both at the server and at a local file; none of these may cause a load or
  // an opening.
  server.SetExtra(QStringLiteral(
                      "<p><a href=\"https://quillcast.example/guide\">guide</a> "
                      "<a href=\"file:///etc/passwd\">passwd</a> <a href=\"javascript:alert(1)\">script</a> "
                      "<a href=\"notice.html\">relative</a></p>"
                      "<script>document.write('ran')</script><img src=\"%1/pixel.png\">"
                      "<img src=\"file:///etc/hostname\"><link rel=\"stylesheet\" href=\"%1/style.css\">")
                      .arg(QString::fromStdString(server.BaseUrl()))
                      .toStdString());
  Fixture fixture;
  AboutWindow window(fixture.Context(server.BaseUrl()));
  window.show();
  QTextBrowser* browser = window.browser();
  ASSERT_TRUE(WaitFor([&] { return Shown(browser).contains(QStringLiteral("server about")); }));
  // Only the page itself was asked for; the script never ran.
  QTest::qWait(100);
  EXPECT_EQ(server.Requests(), 1);
  EXPECT_FALSE(Shown(browser).contains(QStringLiteral("ran")));
  EXPECT_FALSE(browser->document()->resource(QTextDocument::ImageResource, QUrl("file:///etc/hostname")).isValid());

  // The refused links are clicked before the accepted one, so if any of them were handed on, the
  // opener would record more than one address.
  for (const char* link : {"passwd", "script", "relative", "guide"}) ClickLink(browser, QString::fromLatin1(link));
  const auto opened = fixture.opener.Opened();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], "https://quillcast.example/guide");
  // The box itself went nowhere.
  EXPECT_TRUE(Shown(browser).contains(QStringLiteral("server about")));
  // An empty source shows the box never navigated by itself, which matches openLinks being off.
  EXPECT_TRUE(browser->source().isEmpty());
}

// Stands in for the desktop's browser: what QDesktopServices hands on.
class UrlCatcher : public QObject {
  Q_OBJECT

 public:
  std::vector<QUrl> urls;

 public slots:
  // setUrlHandler names this slot by the string "Open", so it must be a real slot; that is why the
  // class has Q_OBJECT and the moc output is included at the end.
  void Open(const QUrl& url) { urls.push_back(url); }
};

// A download address holding shell syntax reaches the browser as one
// address with those bytes encoded (the server reads the same bytes back),
// never as a command; an ordinary address goes on unchanged.
TEST(DesktopOpener, AnAddressReachesTheBrowserAsAnAddressNeverAsACommand) {
  struct Case {
    const char* given;
    const char* handedOn;
  };
  // A null handedOn means OpenUrl must return false and nothing may reach the handler.
  const Case cases[] = {
      {"http://h.example/dl/$(id)", "http://h.example/dl/%24%28id%29"},
      {"http://h.example/dl/x;id&y=$(a)!", "http://h.example/dl/x%3Bid&y=%24%28a%29%21"},
      {"http://h.example/dl/`id`|sh", nullptr},  // no address at all: refused
      {"https://h.example/q?a=1&b=x%20y#top", "https://h.example/q?a=1&b=x%20y#top"},
  };
  UrlCatcher catcher;
  // Routes http and https to the catcher instead of the desktop's browser. The handlers are
  // removed at the end, before the catcher is destroyed.
  for (const char* scheme : {"http", "https"}) QDesktopServices::setUrlHandler(scheme, &catcher, "Open");
  DesktopBrowserOpener opener;
  for (const Case& c : cases) {
    catcher.urls.clear();
    EXPECT_EQ(opener.OpenUrl(c.given), c.handedOn != nullptr) << c.given;
    if (!c.handedOn) {
      EXPECT_TRUE(catcher.urls.empty());
      continue;
    }
    ASSERT_EQ(catcher.urls.size(), 1u) << c.given;
    EXPECT_EQ(catcher.urls[0].toEncoded().toStdString(), c.handedOn);
    // Decoding both sides compares the bytes themselves. For example, "%24%28id%29" decodes back
    // to "$(id)", the same as the given address, so encoding changed the form but not the content.
    EXPECT_EQ(QUrl::fromPercentEncoding(catcher.urls[0].toEncoded()).toStdString(),
              QUrl::fromPercentEncoding(QByteArray(c.given)).toStdString());
  }
  for (const char* scheme : {"http", "https"}) QDesktopServices::unsetUrlHandler(scheme);
}

// The update choice loads the edition page and also runs the check. Its reply of 2.75 equals the
// installed 2.75, so one box saying there is nothing newer appears.
TEST(AboutPage, EachRadioChoiceShowsItsPageFromTheServerOrTheBuiltInCopy) {
  PageServer server;
  Fixture fixture;
  QTextBrowser browser;
  const std::pair<AboutChoice, const char*> choices[] = {
      {AboutChoice::About, "server about"}, {AboutChoice::Notice, "server notice"}, {AboutChoice::CheckUpdate, "server edition"}};
  for (const auto& [choice, text] : choices) {
    ShowAboutChoice(choice, &browser, fixture.Context(server.BaseUrl()));
    ASSERT_TRUE(WaitFor([&] { return Shown(&browser).contains(QString::fromLatin1(text)); }));
  }
  // The update choice also checked: the server's version is ours.
  ASSERT_TRUE(WaitFor([&] { return fixture.prompter.ShownBoxes().size() == 1u; }));
  EXPECT_EQ(fixture.prompter.ShownBoxes()[0].text, Utf8ToText("当前为最新版本，没有检查到新版本发布。"));

  // An empty address gives the built-in notice at once, with no wait.
  ShowAboutChoice(AboutChoice::Notice, &browser, fixture.Context(""));
  EXPECT_TRUE(Shown(&browser).contains(QStringLiteral("软件公告")));
  std::string closed;
  {
    // The server is started and then destroyed at the end of the scope, so its address is a port
    // that no longer answers. The about choice must fall back to the built-in copy.
    test::LoopbackServer gone;
    ASSERT_TRUE(gone.Start());
    closed = gone.BaseUrl();
  }
  ShowAboutChoice(AboutChoice::About, &browser, fixture.Context(closed));
  ASSERT_TRUE(WaitFor([&] { return Shown(&browser).contains(QStringLiteral("Quillcast 2.75")); }));
}

TEST(AboutPage, TheUpdateChoiceOffersANewerVersionAndOnlyYesEndsTheProgram) {
  // The reply names 3.0, which is newer than the installed 2.75, and gives a download address.
  PageServer server("最新版本[3.0]下载地址[https://dl.quillcast.example/q-3.0.tar.gz]更新内容[修复]");
  for (const bool yes : {false, true}) {
    SCOPED_TRACE(yes ? "Yes" : "No");
    // A fresh Fixture on each pass starts the answer queue, the end count and the opened list from
    // zero.
    Fixture fixture;
    fixture.prompter.QueueAnswer(yes);
    QTextBrowser browser;
    ShowAboutChoice(AboutChoice::CheckUpdate, &browser, fixture.Context(server.BaseUrl()));
    ASSERT_TRUE(WaitFor([&] { return fixture.prompter.ShownBoxes().size() == 1u; }));
    const auto box = fixture.prompter.ShownBoxes()[0];
    EXPECT_TRUE(box.question);
    EXPECT_EQ(box.icon, MessageIcon::Information);
    EXPECT_EQ(fixture.ended, yes ? 1 : 0);
    // Only Yes both ends the program once and hands the download address to the opener once.
    EXPECT_EQ(fixture.opener.Opened().size(), yes ? 1u : 0u);
  }
}

TEST(AboutPage, AStalledServerNeverHoldsTheWindowThread) {
  // Never answers; counts the connections the program gave up (closed).
  std::atomic<int> givenUp{0};
  // The first ReadRequest takes the request. The second one returns empty only once the client has
  // closed the connection, which is then counted as given up.
  test::LoopbackSocketServer stalled([&givenUp](test::LoopbackConnection& connection) {
    connection.ReadRequest();
    if (connection.ReadRequest().empty()) ++givenUp;
  });
  ASSERT_TRUE(stalled.Start());
  Fixture fixture;
  auto browser = std::make_unique<QTextBrowser>();
  ShowAboutChoice(AboutChoice::CheckUpdate, browser.get(), fixture.Context(stalled.BaseUrl()));
  ShowAboutChoice(AboutChoice::About, browser.get(), fixture.Context(stalled.BaseUrl()));
  // Both calls returned with their requests still waiting for the server:
  // neither waited for a reply, nor for a deadline to give one up.
  ASSERT_TRUE(WaitFor([&] { return stalled.ConnectionCount() == 3; }));
  EXPECT_EQ(givenUp.load(), 0);
  // Closing the box gives up its requests instead of waiting them out:
  // the server sees every connection closed.
  browser.reset();
  EXPECT_TRUE(WaitFor([&] { return givenUp.load() == 3; }));
  EXPECT_TRUE(fixture.prompter.ShownBoxes().empty());
}

TEST(UpdateService, TheRunDirectorysSettingsNameTheServerForEveryPlace) {
  PageServer current("最新版本[2.75]");
  PageServer newer("最新版本[2.80]下载地址[https://dl.quillcast.example/q.tar.gz]更新内容[修复]");
  test::TempDir dir;
  // Each call overwrites the settings file with CRLF line ends, naming that server under
  // [Endpoints].
  const auto useServer = [&](const PageServer& server) {
    ASSERT_TRUE(test::WriteFileBytes(dir.File("Bd_Config.ini"), "[Endpoints]\r\nUpdateServer=" + server.BaseUrl() + "\r\n"));
  };

  test::ScriptedPrompter prompter;
  useServer(current);
  // True when the server's version is no newer than the installed one.
  EXPECT_TRUE(CheckForUpdateAtStart(dir.path(), 2.75, prompter));
  const AboutContext context = AboutContextFor(dir.path(), 2.75, &prompter);
  EXPECT_EQ(context.serverUrl, current.BaseUrl());
  EXPECT_EQ(context.facts.versionText, "2.75");
  EXPECT_EQ(context.facts.runDirectory, dir.path());

  useServer(newer);
  prompter.QueueAnswer(false);
  // False after a No to the newer version; the caller ends the program on false.
  EXPECT_FALSE(CheckForUpdateAtStart(dir.path(), 2.75, prompter));  // No at start ends the program
  ASSERT_EQ(prompter.ShownBoxes().size(), 1u);
  EXPECT_TRUE(prompter.ShownBoxes()[0].question);

  // A settings file that cannot exist: said once, no restart.
  test::ScriptedPrompter restartPrompter;
  // A path under a directory that does not exist: the call returns false and shows exactly one
  // box.
  EXPECT_FALSE(RestartAfterDefaultSettings(dir.File("no/such/dir"), restartPrompter));
  EXPECT_EQ(restartPrompter.ShownBoxes().size(), 1u);
}

}  // namespace
}  // namespace qc

int main(int argc, char** argv) {
  // Offscreen is used only when no platform is set, so an explicit choice still wins. QApplication
  // must exist before any widget test runs.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

#include "test_about_window.moc"
