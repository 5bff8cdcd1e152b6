/*
 * Tests how the three pages are produced. BuiltInPage fills the page facts in, with the run
 * directory escaped as text. LoadPage fetches the page by its file name from the server and
 * decodes it by the reply's charset. It falls back to the built-in copy when there is no server,
 * an error status, an empty or oversized body, or a stalled server.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "base/encoding.h"
#include "support/loopback_server.h"
#include "support/loopback_socket_server.h"
#include "update/pages.h"

namespace qc {
namespace {

// The run directory holds a space, angle brackets and an ampersand, so any missing escaping shows
// up in the page.
const PageFacts kFacts{"2.75", "/home/site owner/<quill&cast>"};

TEST(Pages, BuiltInCopiesTellTheVersionWhatItDoesAndWhereItsFilesLive) {
  const std::string about = BuiltInPage(Page::About, kFacts);
  EXPECT_NE(about.find("Quillcast 2.75"), std::string::npos);
  EXPECT_NE(about.find("使用方法"), std::string::npos);
  // The run directory is shown as text, never as markup.
  EXPECT_NE(about.find("/home/site owner/&lt;quill&amp;cast&gt;/Bd_Config.ini"), std::string::npos);
  EXPECT_NE(about.find("推送成功日志.txt"), std::string::npos);
  EXPECT_EQ(about.find("<quill"), std::string::npos);
  EXPECT_NE(BuiltInPage(Page::Edition, kFacts).find("2.75"), std::string::npos);
  EXPECT_NE(BuiltInPage(Page::Notice, kFacts).find("软件公告"), std::string::npos);
  for (Page page : {Page::About, Page::Notice, Page::Edition}) {
    // A leftover brace would mean a placeholder was never filled in.
    EXPECT_EQ(BuiltInPage(page, kFacts).find('{'), std::string::npos) << "a field left unfilled";
    // An empty server address makes LoadPage return the built-in copy unchanged.
    EXPECT_EQ(LoadPage(page, "", kFacts), BuiltInPage(page, kFacts));
  }
}

TEST(Pages, TheServersCopyIsShownDecodedByItsCharset) {
  test::LoopbackServer server;
  server.Get("/about.html", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<p>服务器上的关于页</p>", "text/html; charset=utf-8");
  });
  server.Get("/notice.html", [](const httplib::Request&, httplib::Response& res) {
    // The body goes through Utf8ToText and is labelled GBK; LoadPage must still return the same
    // UTF-8 text.
    res.set_content(Utf8ToText("<p>公告：新版本</p>"), "text/html; charset=GBK");
  });
  server.Get("/edition.html", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<p>版本 3.0</p>", "text/html");
  });
  ASSERT_TRUE(server.Start());
  EXPECT_EQ(LoadPage(Page::About, server.BaseUrl(), kFacts), "<p>服务器上的关于页</p>");
  // A base address ending in a slash yields the same page.
  EXPECT_EQ(LoadPage(Page::Notice, server.BaseUrl() + "/", kFacts), "<p>公告：新版本</p>");
  EXPECT_EQ(LoadPage(Page::Edition, server.BaseUrl(), kFacts), "<p>版本 3.0</p>");
}

TEST(Pages, TheBuiltInCopyStandsInWhenTheServersCannotBeHad) {
  test::LoopbackServer server;
  server.Get("/about.html", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_content("<p>not here</p>", "text/html");
  });
  server.Get("/notice.html", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("", "text/html");
  });
  server.Get("/edition.html", [](const httplib::Request&, httplib::Response& res) {
    // One byte over kMaxPageBytes is enough to be refused.
    res.set_content(std::string(kMaxPageBytes + 1, 'x'), "text/html");
  });
  ASSERT_TRUE(server.Start());
  for (Page page : {Page::About, Page::Notice, Page::Edition}) {
    EXPECT_EQ(LoadPage(page, server.BaseUrl(), kFacts), BuiltInPage(page, kFacts)) << PageFileName(page);
  }

  test::LoopbackSocketServer stalled([](test::LoopbackConnection& connection) {
    connection.ReadRequest();
    connection.WaitForStop(std::chrono::minutes(2));
  });
  ASSERT_TRUE(stalled.Start());
  const auto start = std::chrono::steady_clock::now();
  // With the limit given as 1, the load gives up on the silent server and returns the built-in
  // copy well inside 2.5 seconds, not after the server's two minutes.
  EXPECT_EQ(LoadPage(Page::About, stalled.BaseUrl(), kFacts, 1), BuiltInPage(Page::About, kFacts));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
}

}  // namespace
}  // namespace qc
