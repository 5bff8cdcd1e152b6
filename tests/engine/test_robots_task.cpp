// The robots option in a whole task against a loopback site: robots.txt
// rules for Baiduspider (its own group), noindex in a meta tag or an
// X-Robots-Tag header, and what a missing or failing robots.txt means.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>

#include "engine/crawl_task.h"
#include "engine/robots_directives.h"
#include "support/engine_world.h"

namespace qc {
namespace {

// Each case calls FindNoindex for Baiduspider. A bare noindex or none token counts, and so does
// one behind "baiduspider:". A token scoped to another agent does not, nor does one in another
// header. In a meta tag the name must be robots or baiduspider, in any case and in either
// attribute order. Unquoted values count, and so does a tag cut off inside its content.
// "<metadata" is not a meta tag.
TEST(Noindex, HeadersAndMetaTags) {
  const struct {
    const char* headers;
    const char* body;
    NoindexSource expected;
  } cases[] = {
      {"Content-Type: text/html\r\nX-Robots-Tag: noindex", "", NoindexSource::Header},
      {"x-robots-tag: NoIndex, nofollow\r\n", "", NoindexSource::Header},
      {"X-Robots-Tag: none", "", NoindexSource::Header},
      {"X-Robots-Tag: baiduspider: noindex", "", NoindexSource::Header},
      {"X-Robots-Tag: googlebot: noindex", "", NoindexSource::None},
      {"X-Robots-Tag: googlebot: nofollow, baiduspider: noindex", "", NoindexSource::Header},
      {"X-Robots-Tag: unavailable_after: 25 Jun 2010 15:00:00 PST", "", NoindexSource::None},
      {"X-Robots-Tag: nofollow", "", NoindexSource::None},
      {"X-Robots-Tag-Other: noindex", "", NoindexSource::None},
      {"", "<html><head><meta name=\"robots\" content=\"noindex\"></head>", NoindexSource::MetaTag},
      {"", "<META NAME='Robots' CONTENT='index, NOINDEX'>", NoindexSource::MetaTag},
      {"", "<meta content=\"none\" name=\"baiduspider\"/>", NoindexSource::MetaTag},
      {"", "<meta name=robots content=noindex>", NoindexSource::MetaTag},
      {"", "<meta name=\"googlebot\" content=\"noindex\">", NoindexSource::None},
      {"", "<meta name=\"robots\" content=\"nofollow\">", NoindexSource::None},
      {"", "<meta name=\"description\" content=\"noindex\">", NoindexSource::None},
      {"", "<metadata name=\"robots\" content=\"noindex\">", NoindexSource::None},
      {"", "<p>noindex</p><meta", NoindexSource::None},
      {"", "<meta name=\"robots\" content=\"noindex", NoindexSource::MetaTag},  // cut short
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FindNoindex(c.headers, c.body, "Baiduspider"), c.expected) << c.headers << " | " << c.body;
  }
}

// A site with pages for every case, linked from the home page.
void AddRobotsSite(test::EngineWorld& world) {
  world.site.Page("/",
                  "<a href=\"/a.html\">a</a> <a href=\"/private/secret.html\">s</a> "
                  "<a href=\"/private/open.html\">o</a> <a href=\"/doc.pdf\">d</a> "
                  "<a href=\"/meta-noindex.html\">m</a> <a href=\"/header-noindex.html\">h</a> "
                  "<a href=\"/google-only.html\">g</a> <a href=\"/?print=1\">p</a>");
  world.site.Page("/a.html", "a");
  world.site.Page("/private/secret.html", "<a href=\"/behind-secret.html\">b</a>");
  world.site.Page("/private/open.html", "open");
  world.site.Page("/doc.pdf", "%PDF", "application/pdf");
  world.site.Page("/meta-noindex.html", "<meta name=\"robots\" content=\"noindex\"><a href=\"/below.html\">b</a>");
  // The header names baiduspider, so it applies to this crawler. The next page's googlebot-only
  // meta tag does not, so that page is still pushed.
  world.site.Page("/header-noindex.html", "h").Header("/header-noindex.html", "X-Robots-Tag", "baiduspider: noindex");
  world.site.Page("/google-only.html", "<meta name=\"googlebot\" content=\"noindex\">");
  world.site.Page("/below.html", "below");
  world.site.Page("/behind-secret.html", "b");
}

// The "*" group disallows everything, so these results only hold if Baiduspider's own group is
// chosen instead. That group has four rules. "Allow: /private/open.html" is longer than "Disallow:
// /private/", so it wins for that one page.
constexpr const char* kRobots =
    "User-agent: *\n"
    "Disallow: /\n"
    "\n"
    "User-agent: Baiduspider\n"
    "Disallow: /private/\n"
    "Allow: /private/open.html\n"
    "Disallow: /*.pdf$\n"
    "Disallow: /*print=\n";

// The third field of extras is the robots option; the first is SkipDays, kept at 0 so no earlier
// day's pushes are skipped. The result is a set, so the order of pushes does not matter.
std::set<std::string> RunTask(test::EngineWorld& world, bool robotsOption) {
  world.settings.extras = {0, false, robotsOption};
  world.settings.depth = 1;
  CrawlTask task(world.state, world.ports, TaskOptions{5000, 5});
  EXPECT_FALSE(task.Start(world.settings).has_value());
  task.Wait();
  const auto pushed = world.push.PushedUrls();
  return {pushed.begin(), pushed.end()};
}

std::set<std::string> Urls(const test::EngineWorld& world, std::initializer_list<const char*> paths) {
  std::set<std::string> urls;
  for (const char* path : paths) urls.insert(world.Url(path));
  return urls;
}

TEST(RobotsTask, RulesForBaiduspiderAndNoindexPages) {
  test::EngineWorld world;
  AddRobotsSite(world);
  world.site.Page("/robots.txt", kRobots, "text/plain");
  // Disallowed URLs (secret, pdf, print) and noindex pages (meta and header) are left out.
  // "/below.html" is still pushed, which shows that links on a noindex page are followed.
  EXPECT_EQ(RunTask(world, true),
            Urls(world, {"/a.html", "/private/open.html", "/google-only.html", "/below.html"}));
  // robots.txt is fetched once for the whole task, not once per page.
  EXPECT_EQ(world.site.Requests("/robots.txt"), 1);
  // Disallowed pages are not fetched at all; noindex ones are walked.
  EXPECT_EQ(world.site.Requests("/private/secret.html"), 0);
  // "/behind-secret.html" is linked only from a disallowed page, which is never fetched, so it is
  // never found.
  EXPECT_EQ(world.site.Requests("/behind-secret.html"), 0);
  const auto log = world.Log();
  const std::string secret = world.Url("/private/secret.html");
  // The count of 4 is the Baiduspider group's rules alone; the "*" group's rule is not counted.
  EXPECT_EQ(test::LinesStartingWith(log, "已读取robots.txt，适用于Baiduspider的规则4条").size(), 1u);
  EXPECT_EQ(test::LinesStartingWith(log, "[" + secret + "]robots.txt禁止Baiduspider抓取（Disallow: /private/），自动过滤！")
                .size(),
            1u);
  EXPECT_EQ(test::LinesStartingWith(log, "[" + world.Url("/doc.pdf") + "]robots.txt禁止Baiduspider抓取（Disallow: /*.pdf$）")
                .size(),
            1u);
  // A query alone is matched as "/?query".
  EXPECT_EQ(test::LinesStartingWith(log, "[" + world.Url("/?print=1") + "]robots.txt禁止Baiduspider抓取（Disallow: /*print=）")
                .size(),
            1u);
  EXPECT_EQ(test::LinesStartingWith(log, "[" + world.Url("/meta-noindex.html") +
                                             "]页面声明noindex（robots meta标签），自动过滤！")
                .size(),
            1u);
  EXPECT_EQ(test::LinesStartingWith(log, "[" + world.Url("/header-noindex.html") +
                                             "]页面声明noindex（X-Robots-Tag响应头），自动过滤！")
                .size(),
            1u);
}

TEST(RobotsTask, OptionOffChangesNothing) {
  test::EngineWorld world;
  AddRobotsSite(world);
  world.site.Page("/robots.txt", kRobots, "text/plain");
  EXPECT_EQ(RunTask(world, false),
            Urls(world, {"/a.html", "/private/secret.html", "/private/open.html", "/doc.pdf", "/meta-noindex.html",
                         "/header-noindex.html", "/google-only.html", "/below.html", "/behind-secret.html",
                         "/?print=1"}));
  // With the option off, robots.txt is never requested and all ten linked pages are pushed.
  EXPECT_EQ(world.site.Requests("/robots.txt"), 0);
}

TEST(RobotsTask, MissingRobotsTxtAllowsAllButNoindexStillCounts) {
  test::EngineWorld world;
  // With no robots.txt (a 404), every path is allowed, but noindex still applies. That leaves
  // eight of the ten pages.
  AddRobotsSite(world);  // no /robots.txt: 404
  EXPECT_EQ(RunTask(world, true),
            Urls(world, {"/a.html", "/private/secret.html", "/private/open.html", "/doc.pdf", "/google-only.html",
                         "/below.html", "/behind-secret.html", "/?print=1"}));
  EXPECT_EQ(test::LinesStartingWith(world.Log(), "robots.txt返回状态码404，视为全部允许").size(), 1u);
}

TEST(RobotsTask, FailingRobotsTxtGoesOnAsIfTheOptionWereOff) {
  test::EngineWorld world;
  AddRobotsSite(world);
  // A 503 drops robots filtering for the whole task, noindex included. All ten pages are pushed,
  // so both noindex pages go out too.
  world.site.Page("/robots.txt", "busy", "text/plain", 503);
  EXPECT_EQ(RunTask(world, true).size(), 10u);
  EXPECT_EQ(test::LinesStartingWith(world.Log(), "robots.txt返回状态码503，本次任务不按robots规则过滤").size(), 1u);
  // The failed robots.txt request is made once and is not retried.
  EXPECT_EQ(world.site.Requests("/robots.txt"), 1);
}

TEST(RobotsTask, NoReplyGoesOnAsIfTheOptionWereOff) {
  test::EngineWorld world;
  AddRobotsSite(world);
  world.site.Page("/robots.txt", kRobots, "text/plain");
  // The stall of 1500 ms on robots.txt outlasts the 500 ms that the TaskOptions below passes in
  // place of 5000. That is what makes robots.txt count as no reply here.
  world.site.OnRequest([](const std::string& path) {
    if (path == "/robots.txt") std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  });
  world.settings.extras = {0, false, true};
  world.settings.depth = 1;
  CrawlTask task(world.state, world.ports, TaskOptions{500, 5});
  ASSERT_FALSE(task.Start(world.settings).has_value());
  task.Wait();
  // Ten pushes means the task ran without any robots filtering, noindex pages included, just as
  // with a 503.
  EXPECT_EQ(world.push.PushedUrls().size(), 10u);
  EXPECT_EQ(test::LinesStartingWith(world.Log(), "robots.txt无应答，本次任务不按robots规则过滤").size(), 1u);
}

}  // namespace
}  // namespace qc
