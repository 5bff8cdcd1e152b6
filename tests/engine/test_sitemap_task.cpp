// Sitemaps in a whole task against a loopback site: the seed (robots.txt's
// Sitemap lines, /sitemap.xml, an index, a gzip-compressed file) comes
// before the home page's links and passes the same filters; a malformed
// sitemap costs one log line; the task's accepted URLs written as one.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "engine/crawl_task.h"
#include "engine/sitemap.h"
#include "support/engine_world.h"
#include "support/gzip.h"

namespace qc {
namespace {

using test::Gzip;

// Builds a urlset with each URL placed in loc as given, without escaping, so callers pass only
// URLs that need none.
std::string UrlSet(const std::vector<std::string>& urls) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\n";
  for (const std::string& url : urls) xml += "<url><loc>" + url + "</loc></url>\n";
  return xml + "</urlset>\n";
}

// Runs one whole CrawlTask to its end at depth 0, so only the seed and the home page's links are
// checked, and returns the URLs the fake push interface received, in order. useSitemap goes in as
// the second member of extras; sitemapOutput defaults to empty, and the sitemap write must not
// have failed either way.
std::vector<std::string> RunTask(test::EngineWorld& world, bool useSitemap, const std::string& sitemapOutput = {}) {
  world.settings.extras = {0, useSitemap, false};
  world.settings.depth = 0;
  world.settings.sitemapOutput = sitemapOutput;
  CrawlTask task(world.state, world.ports, TaskOptions{5000, 5});
  EXPECT_FALSE(task.Start(world.settings).has_value());
  task.Wait();
  EXPECT_FALSE(task.SitemapWriteFailed());
  return world.push.PushedUrls();
}

// Home page linking to two served pages, so a task with no sitemap pushes exactly /a.html and
// /b.html.
void AddHome(test::EngineWorld& world) {
  world.site.Page("/", "<a href=\"/a.html\">a</a> <a href=\"/b.html\">b</a>");
  world.site.Page("/a.html", "a");
  world.site.Page("/b.html", "b");
}

// robots.txt names an index, the index names a plain and a gzip sitemap, and their URLs are taken
// in the index's order before the home page's links.
TEST(SitemapTask, RobotsSitemapIndexAndGzipComeBeforeTheHomePagesLinks) {
  test::EngineWorld world;
  AddHome(world);
  for (const char* path : {"/deep1.html", "/deep2.html", "/deep3.html"}) world.site.Page(path, "deep");
  world.site.Page("/robots.txt", "User-agent: *\nDisallow:\nSitemap: " + world.Url("/maps/index.xml") + "\n",
                  "text/plain");
  world.site.Page("/maps/index.xml",
                  "<sitemapindex xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">"
                  "<sitemap><loc>" + world.Url("/maps/one.xml") + "</loc></sitemap>"
                  "<sitemap><loc>" + world.Url("/maps/two.xml.gz") + "</loc></sitemap></sitemapindex>",
                  "application/xml");
  // Four entries here and two in two.xml.gz make the 6 the log line reports, counted before the
  // filters drop any.
  world.site.Page("/maps/one.xml",
                  UrlSet({world.Url("/deep1.html"), world.Url("/b.html"), "http://other.example/x.html",
                          world.Url("/missing.html")}),
                  "application/xml");
  world.site.Page("/maps/two.xml.gz", Gzip(UrlSet({world.Url("/deep2.html"), world.Url("/deep3.html")})),
                  "application/x-gzip");
  // Same filters: the other host and the 404 are left out, /b.html once.
  EXPECT_EQ(RunTask(world, true), (std::vector<std::string>{world.Url("/deep1.html"), world.Url("/b.html"),
                                                            world.Url("/deep2.html"), world.Url("/deep3.html"),
                                                            world.Url("/a.html")}));
  EXPECT_EQ(world.site.Requests("/sitemap.xml"), 0);  // robots.txt named the sitemaps
  EXPECT_EQ(test::LinesStartingWith(world.Log(), "站点地图共提供6条URL，排在首页链接之前采集").size(), 1u);
}

TEST(SitemapTask, WithoutRobotsTxtTheSitemapAtTheRoot) {
  test::EngineWorld world;
  AddHome(world);
  world.site.Page("/deep.html", "deep");
  world.site.Page("/sitemap.xml", UrlSet({world.Url("/deep.html")}), "application/xml");
  // No robots.txt page is served, so the task asks for /sitemap.xml at the root; its deep page
  // comes first, then the home page's links.
  EXPECT_EQ(RunTask(world, true),
            (std::vector<std::string>{world.Url("/deep.html"), world.Url("/a.html"), world.Url("/b.html")}));
}

TEST(SitemapTask, OptionOffAsksForNoSitemap) {
  test::EngineWorld world;
  AddHome(world);
  world.site.Page("/deep.html", "deep");
  world.site.Page("/sitemap.xml", UrlSet({world.Url("/deep.html")}), "application/xml");
  // The deep page is listed only in the sitemap, so with the option off it is never pushed.
  EXPECT_EQ(RunTask(world, false), (std::vector<std::string>{world.Url("/a.html"), world.Url("/b.html")}));
  EXPECT_EQ(world.site.Requests("/sitemap.xml"), 0);
  EXPECT_EQ(world.site.Requests("/robots.txt"), 0);
}

TEST(SitemapTask, MalformedOrMissingSitemapsCostOneLineEach) {
  // One run with a sitemap cut off before its closing tags and one with no /sitemap.xml served,
  // which the fake site answers with 404; either way the home page's links are still pushed and
  // the log holds one line about the sitemap.
  for (const bool missing : {false, true}) {
    test::EngineWorld world;
    AddHome(world);
    if (!missing) world.site.Page("/sitemap.xml", "<urlset><url><loc>x</loc></url", "application/xml");
    EXPECT_EQ(RunTask(world, true), (std::vector<std::string>{world.Url("/a.html"), world.Url("/b.html")}));
    const auto log = world.Log();
    const std::string prefix = "站点地图【" + world.Url("/sitemap.xml") + "】";
    const auto lines = test::LinesStartingWith(log, prefix);
    ASSERT_EQ(lines.size(), 1u) << missing;
    EXPECT_EQ(lines[0], prefix + (missing ? "获取失败（状态码404），已跳过"
                                          : "格式有误（the sitemap is not well-formed XML），采集照常进行"));
  }
}

TEST(SitemapTask, ACompressedSitemapOverTheLimitCostsOneLine) {
  test::EngineWorld world;
  AddHome(world);
  // The oversized gzip input of the parser tests, now through a whole task: the parser's error
  // text appears inside the log line and the crawl goes on.
  world.site.Page("/sitemap.xml", Gzip("<urlset>" + std::string(kMaxSitemapBytes + 1, ' ') + "</urlset>"),
                  "application/x-gzip");
  EXPECT_EQ(RunTask(world, true), (std::vector<std::string>{world.Url("/a.html"), world.Url("/b.html")}));
  EXPECT_EQ(test::LinesStartingWith(world.Log(), "站点地图【" + world.Url("/sitemap.xml") +
                                                     "】格式有误（the sitemap is larger than 50 MB uncompressed），采集照常进行")
                .size(),
            1u);
}

TEST(SitemapTask, WritesTheAcceptedUrlsAsASitemap) {
  test::EngineWorld world;
  // /gone.html is not served, so it is not accepted and stays out of the written sitemap.
  world.site.Page("/", "<a href=\"/a.html?x=1&amp;y=2\">a</a> <a href=\"/b.html\">b</a> <a href=\"/gone.html\">g</a>");
  world.site.Page("/a.html", "a");
  world.site.Page("/b.html", "b");
  const std::string path = world.dir.File("out/sitemap.xml");
  // The output directory must exist beforehand; the second run shows that a missing one makes the
  // write fail.
  std::filesystem::create_directories(world.dir.File("out"));
  RunTask(world, false, path);
  std::string bytes;
  ASSERT_EQ(ReadWholeFile(path, bytes, kMaxSitemapBytes), ReadStatus::Ok);
  // The file holds & escaped as &amp; inside loc, and parsing it back restores the plain &.
  EXPECT_NE(bytes.find("<loc>" + world.Url("/a.html?x=1&amp;y=2") + "</loc>"), std::string::npos);
  const SitemapContent content = ParseSitemap(bytes);
  EXPECT_EQ(content.error, "");
  EXPECT_FALSE(content.isIndex);
  EXPECT_EQ(content.locations, (std::vector<std::string>{world.Url("/a.html?x=1&y=2"), world.Url("/b.html")}));
  EXPECT_EQ(test::LinesStartingWith(world.Log(), "站点地图【" + path + "】已写入，共2条URL").size(), 1u);

  // A place that cannot be written: a log line and the flag.
  test::EngineWorld second;
  AddHome(second);
  // The sitemap option is off here, so only the output path is in play, and it lies under
  // directories that do not exist.
  second.settings.extras = {0, false, false};
  second.settings.sitemapOutput = second.dir.File("no/such/dir/sitemap.xml");
  CrawlTask task(second.state, second.ports, TaskOptions{5000, 5});
  ASSERT_FALSE(task.Start(second.settings).has_value());
  task.Wait();
  EXPECT_TRUE(task.SitemapWriteFailed());
  EXPECT_EQ(test::LinesStartingWith(second.Log(), "站点地图【" + second.dir.File("no/such/dir/sitemap.xml") + "】写入失败：")
                .size(),
            1u);
}

}  // namespace
}  // namespace qc
