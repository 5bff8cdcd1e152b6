/*
 * These tests exercise SiteCrawler's URL checks against a local site that the test world serves
 * and counts requests to. CheckUrl accepts a URL of the site's host whose final page is reachable
 * and is not of a refused content type. It records a refusal in state.rejectedUrls so later checks
 * answer without asking again. FilterList removes repeats, runs that check on each remaining
 * entry, logs its progress and honours a stop request. With filterIndexed set, it also asks the
 * world's fake search whether each URL is indexed and turns that check off at a security-check
 * page.
 */
#include <gtest/gtest.h>

#include "engine/indexed_check.h"
#include "engine/site_crawler.h"
#include "support/engine_world.h"
#include "support/loopback_socket_server.h"

namespace qc {
namespace {

// Each test gets a fresh world and a crawler bound to that world's state, events and clock.
// Rejections and logs therefore never carry over between tests.
class UrlFilterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // CheckUrl refuses hosts other than the one set here, so the pages below must be served by the
    // same server.
    crawler.SetSite(world.Url("/"));
    world.site.Page("/ok.html", "<p>ok</p>");
    world.site.Page("/img.png", "png", "image/png");
    // This page differs from /img.png only in the case of its content type. The case table shows
    // that this one is accepted.
    world.site.Page("/upper.png", "png", "Image/PNG");
    world.site.Page("/style.css", "x", "text/css");
    world.site.Page("/hotel.html", "<p>hotel</p>");
    world.site.Page("/err.html", "boom", "text/html", 500);
    world.site.Redirect("/moved.html", "/ok.html");
    // The two pages redirect to each other, so no final page is ever reached.
    world.site.Redirect("/loop1.html", "/loop2.html");
    world.site.Redirect("/loop2.html", "/loop1.html");
    // The quota the filter's stop test reads, as a front end keeps it.
    world.state.quota = world.settings.quota.value_or(0);
  }
  // World must stay declared before the crawler. Members initialize in declaration order, and the
  // crawler's constructor takes references into world.
  test::EngineWorld world;
  SiteCrawler crawler{world.state, world.events, world.clock};
};

TEST_F(UrlFilterTest, CheckUrlAcceptsOnlyNewPagesOfTheSite) {
  struct Case {
    const char* path;
    bool accepted;
    // This is true when the check's refusal is stored in rejectedUrls rather than dropped for this
    // call only.
    bool rejected;  // remembered for the run
  };
  const Case cases[] = {
      {"/ok.html", true, false},
      {"/moved.html", true, false},  // the final status counts
      {"/missing.html", false, true},
      {"/err.html", false, true},
      {"/img.png", false, true},
      {"/upper.png", true, false},  // keywords are matched exact-case
      {"/style.css", false, true},
      {"/loop1.html", false, true},
  };
  // All cases run on one crawler, so rejectedUrls grows across them. Each checked URL appears only
  // once, so no case depends on an earlier one.
  for (const Case& c : cases) {
    const std::string url = world.Url(c.path);
    EXPECT_EQ(crawler.CheckUrl(url, false), c.accepted) << c.path;
    EXPECT_EQ(world.state.rejectedUrls.Contains(url), c.rejected) << c.path;
  }
  // A rejected URL is not asked for again; nor is one already gathered,
  // nor one of another site.
  const int before = world.site.RequestCount();
  EXPECT_FALSE(crawler.CheckUrl(world.Url("/missing.html"), false));
  // A URL already on the push list counts as gathered, even though the page itself would pass.
  world.state.pushList.AppendUnique(world.Url("/ok.html"));
  EXPECT_FALSE(crawler.CheckUrl(world.Url("/ok.html"), false));
  // The site's URL appears here only inside the query, so the check must judge the host and not
  // search the text.
  EXPECT_FALSE(crawler.CheckUrl("http://other.example/?" + world.Url("/ok.html"), false));
  EXPECT_EQ(world.site.RequestCount(), before);
}

// Three ways to leave the site: a redirect to another server, a 301 to that redirect, and the same
// host and port under https. The scheme change alone counts as leaving.
TEST_F(UrlFilterTest, UrlsWhoseRedirectsLeaveTheSiteAreRejectedUnasked) {
  test::SiteServer elsewhere;
  ASSERT_TRUE(elsewhere.Start());
  elsewhere.Page("/landing.html", "<p>elsewhere</p>");
  world.site.Redirect("/away.html", elsewhere.Url("/landing.html"));
  world.site.Redirect("/away-later.html", "/away.html", 301);
  world.site.Redirect("/other-scheme.html", "https://127.0.0.1:" + std::to_string(world.site.Port()) + "/ok.html");
  for (const char* path : {"/away.html", "/away-later.html", "/other-scheme.html"}) {
    EXPECT_FALSE(crawler.CheckUrl(world.Url(path), false)) << path;
    EXPECT_TRUE(world.state.rejectedUrls.Contains(world.Url(path))) << path;
  }
  // The foreign target is judged from the redirect itself and is never requested.
  EXPECT_EQ(elsewhere.RequestCount(), 0);
  // Redirects within the site still count by their final page.
  EXPECT_TRUE(crawler.CheckUrl(world.Url("/moved.html"), false));
}

TEST_F(UrlFilterTest, NoReplyDropsTheUrlForThisPassOnly) {
  // The first connection is dropped without a reply, and later ones get a 200 with a two-byte
  // body.
  test::LoopbackSocketServer flaky(test::LoopbackSocketServer::DropFirstThenReply(
      "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 2\r\n\r\nok"));
  ASSERT_TRUE(flaky.Start());
  crawler.SetSite(flaky.Url("/"));
  EXPECT_FALSE(crawler.CheckUrl(flaky.Url("/"), false));
  // A missing reply is not a refusal: nothing is recorded, so the next call asks again and
  // accepts.
  EXPECT_FALSE(world.state.rejectedUrls.Contains(flaky.Url("/")));
  EXPECT_TRUE(crawler.CheckUrl(flaky.Url("/"), false));
}

TEST_F(UrlFilterTest, ContentTypeIsReadFromItsOwnHeaderOnly) {
  // Servers often send X-Content-Type-Options before Content-Type.
  test::LoopbackSocketServer server(test::LoopbackSocketServer::Reply(
      "HTTP/1.1 200 OK\r\nX-Content-Type-Options: nosniff\r\ncontent-type : image/png\r\n"
      "Content-Length: 3\r\n\r\npng"));
  ASSERT_TRUE(server.Start());
  crawler.SetSite(server.Url("/"));
  EXPECT_FALSE(crawler.CheckUrl(server.Url("/logo.png"), false));
  EXPECT_TRUE(world.state.rejectedUrls.Contains(server.Url("/logo.png")));
}

TEST_F(UrlFilterTest, FilterListKeepsAbsolutePagesOfTheSite) {
  TextArray links{world.Url("/ok.html"),
                  "/ok.html",
                  world.Url("/hotel.html"),  // "tel" inside a URL is no phone link
                  "mailto:" + world.Url("/ok.html"),
                  "http://127.0.0.2:" + std::to_string(world.site.Port()) + "/?" + world.Url("/ok.html"),
                  world.Url("/missing.html"),
                  world.Url("/ok.html")};
  // The return value is the number of entries kept, and the list is rewritten in place in its
  // first-seen order.
  EXPECT_EQ(crawler.FilterList(links), 2);
  EXPECT_EQ(links, (TextArray{world.Url("/ok.html"), world.Url("/hotel.html")}));
  const std::vector<std::string> expected = {"过滤URL【1/6】", "过滤URL【2/6】", "过滤URL【3/6】",
                                             "过滤URL【4/6】", "过滤URL【5/6】", "过滤URL【6/6】"};
  EXPECT_EQ(world.Log(), expected);

  // Without the filter only repeats go.
  TextArray raw{"b", "a", "b"};
  // With the second argument false, only repeats are dropped, and the first occurrence keeps its
  // place.
  EXPECT_EQ(crawler.FilterList(raw, false), 2);
  EXPECT_EQ(raw, (TextArray{"b", "a"}));
}

TEST_F(UrlFilterTest, FilterListStopsBetweenEntries) {
  TextArray links{world.Url("/ok.html"), world.Url("/hotel.html")};
  // A stop set before the call ends it before the first entry, so no progress line is logged.
  world.state.stopRequested = 1;
  EXPECT_EQ(crawler.FilterList(links), 0);
  EXPECT_TRUE(world.Log().empty());
}

TEST_F(UrlFilterTest, IndexedCheckRejectsIndexedUrlsAndSwitchesOffAtTheSecurityCheck) {
  for (const char* path : {"/a.html", "/b.html", "/c.html", "/d.html", "/e.html", "/f.html", "/g.html"}) {
    world.site.Page(path, "<p>page</p>");
  }
  // These search pages stand for the outcomes: a results page means indexed, and the two no-result
  // texts mean not indexed. A 503 counts as a failed query and is kept. For /f the security check
  // is detected even though a not-found page follows it.
  world.search.SetPage(world.Url("/a.html"), test::FakeSearch::ResultsPage());
  world.search.SetPage(world.Url("/c.html"), "<p>很抱歉，没有找到与 的相关网页</p>");
  world.search.SetPage(world.Url("/d.html"), "<p>百度为您找到相关结果约0个</p>");
  world.search.SetPage(world.Url("/e.html"), "<p>busy</p>", 503);
  world.search.SetPage(world.Url("/f.html"),
                       test::FakeSearch::SecurityCheckPage() + test::FakeSearch::NotFoundPage());
  world.state.filterIndexed = true;

  TextArray links;
  for (const char* path : {"/a.html", "/b.html", "/c.html", "/d.html", "/e.html", "/f.html", "/g.html"}) {
    links.Append(world.Url(path));
  }
  crawler.FilterList(links);

  // /a is indexed; /b, /c and /d are not; /e got an error status; /f hit
  // the security check, which switches the check off, so /g is not asked.
  EXPECT_EQ(links, (TextArray{world.Url("/b.html"), world.Url("/c.html"), world.Url("/d.html"),
                              world.Url("/e.html"), world.Url("/f.html"), world.Url("/g.html")}));
  EXPECT_TRUE(world.state.rejectedUrls.Contains(world.Url("/a.html")));
  // The six queries are /a through /f, and /g is kept without a query once the check is off.
  EXPECT_EQ(world.search.Queries().size(), 6u);
  EXPECT_FALSE(world.state.filterIndexed.load());
  EXPECT_TRUE(world.events.FilterIndexedSwitchedOff());
  const auto log = world.Log();
  // Only the per-URL lines start with "[", so the progress lines are left out of this comparison.
  EXPECT_EQ(test::LinesStartingWith(log, "["),
            (std::vector<std::string>{"[" + world.Url("/a.html") + "]已被收录，自动过滤！",
                                      "[" + world.Url("/e.html") + "]收录查询失败，按未收录处理"}));
}

TEST_F(UrlFilterTest, IndexedQueryEncodesTheGbkUrl) {
  test::FakeSearch search;
  ASSERT_TRUE(search.Start());
  world.state.endpoints.search = search.BaseUrl();
  // The query sends the URL in GBK and percent-encodes it. The space becomes "+", and ":" and "/"
  // are escaped. The CJK character becomes the two escaped bytes the expected target shows.
  EXPECT_FALSE(IsIndexed({world.state, world.events, world.clock, std::nullopt}, Utf8ToText("http://h/a b中")));
  ASSERT_EQ(search.RawTargets().size(), 1u);
  EXPECT_EQ(search.RawTargets()[0], "/s?wd=http%3A%2F%2Fh%2Fa+b%D6%D0");

  // No server at all: not indexed, with a log line.
  world.state.endpoints.search = "http://127.0.0.1:1";
  // Nothing is expected to listen on port 1 of the loopback, so the query fails. It is treated as
  // not indexed and logged.
  EXPECT_FALSE(IsIndexed({world.state, world.events, world.clock, 2000}, "http://h/x"));
  EXPECT_EQ(world.Log().back(), "[http://h/x]收录查询失败，按未收录处理");
}

}  // namespace
}  // namespace qc
