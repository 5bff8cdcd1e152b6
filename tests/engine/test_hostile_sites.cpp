// Sites built to mislead the crawler: URLs that would be read as another
// host or break the daily log, robots rules it must not slip past, replies
// that never finish, pages of more links than anyone needs. One table: each
// site, what the task pushes there, what it says, and what it never asks.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "engine/crawl_task.h"
#include "support/engine_world.h"

namespace qc {
namespace {

using Lines = std::vector<std::string>;

// "{base}" in a text stands for the site's "http://127.0.0.1:PORT", "{port}"
// for its port.
std::string Expand(std::string text, const test::EngineWorld& world) {
  for (const auto& [name, value] :
       {std::pair<std::string, std::string>{"{base}", world.site.BaseUrl()},
        std::pair<std::string, std::string>{"{port}", std::to_string(world.site.Port())}}) {
    for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + value.size())) {
      text.replace(at, name.size(), value);
    }
  }
  return text;
}

std::string UrlSet(const Lines& locations) {
  std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?><urlset xmlns="http://www.sitemaps.org/schemas/sitemap/0.9">)";
  for (const std::string& location : locations) xml += "<url><loc>" + location + "</loc></url>";
  return xml + "</urlset>";
}

std::string SitemapIndex(const Lines& locations) {
  std::string xml =
      R"(<?xml version="1.0" encoding="UTF-8"?><sitemapindex xmlns="http://www.sitemaps.org/schemas/sitemap/0.9">)";
  for (const std::string& location : locations) xml += "<sitemap><loc>" + location + "</loc></sitemap>";
  return xml + "</sitemapindex>";
}

constexpr const char* kXml = "application/xml";

struct HostileSite {
  const char* name;
  // Builds the site (texts through Expand) and sets the task's options.
  std::function<void(test::EngineWorld&)> build;
  Lines pushed;          // in push order, through Expand
  Lines logged;          // whole log lines that must be there, through Expand
  Lines neverRequested;  // paths of the site never asked for, through Expand
  Lines neverLoggedPart; // texts no log line holds
};

const HostileSite kSites[] = {
    {"a sitemap location holding an XML entity is cleaned like a page link",
     [](test::EngineWorld& world) {
       world.settings.extras = {0, true, false};
       world.site.Page("/", "<p>home</p>");
       world.site.Page("/sitemap.xml", UrlSet({Expand("{base}/s&gt;{base}/victim", world), world.Url("/victim")}), kXml);
       world.site.Page(Expand("/s>{base}/victim", world), "<p>s</p>");
       world.site.Page("/victim", "<p>v</p>");
     },
     {"{base}/s%3E{base}/victim", "{base}/victim"},
     {},
     {},
     {}},
    {"a sitemap location read as another host by one parser is the site's own path",
     [](test::EngineWorld& world) {
       world.settings.extras = {0, true, false};
       world.site.Page("/", "<p>home</p>");
       world.site.Page("/robots.txt", Expand("Sitemap: {base}/index.xml\n", world), "text/plain");
       world.site.Page("/index.xml",
                       SitemapIndex({world.Url("/s.xml"), Expand("http://127.0.0.2:{port}/evil.xml", world)}), kXml);
       world.site.Page("/s.xml", UrlSet({Expand("http://127.0.0.1:{port}\\@127.0.0.2:{port}/s1", world)}), kXml);
       world.site.Page(Expand("/@127.0.0.2:{port}/s1", world), "<p>s1</p>");
     },
     {"{base}/@127.0.0.2:{port}/s1"},
     {"站点地图地址【http://127.0.0.2:{port}/evil.xml】无效或不属于本站，已跳过"},
     {},
     {}},
    {"a site address one parser reads as another host is fetched from the host tested",
     [](test::EngineWorld& world) {
       world.settings.site = Expand("http://127.0.0.1:{port}\\@127.0.0.2:{port}/", world);
       world.site.Page(Expand("/@127.0.0.2:{port}/", world), "<a href=\"/a.html\">a</a>\n");
       world.site.Page("/a.html", "<p>a</p>");
     },
     {"{base}/a.html"},
     {},
     {},
     {}},
    {"robots rules hold for raw and escaped UTF-8 and for every redirect hop",
     [](test::EngineWorld& world) {
       world.settings.extras = {0, false, true};
       world.site.Page("/robots.txt", "User-agent: *\nDisallow: /中文\nDisallow: /%E7%A7%81\n", "text/plain");
       world.site.Page("/", "<a href=\"/中文/页\">a</a>\n<a href=\"/私/a\">b</a>\n<a href=\"/go\">c</a>\n"
                            "<a href=\"/ok.html\">d</a>\n");
       for (const char* path : {"/中文/页", "/私/a", "/中文/x", "/ok.html"}) world.site.Page(path, "<p>x</p>");
       world.site.Redirect("/go", "/中文/x");
     },
     {"{base}/ok.html"},
     {"[{base}/中文/页]robots.txt禁止Baiduspider抓取（Disallow: /%E4%B8%AD%E6%96%87），自动过滤！",
      "[{base}/私/a]robots.txt禁止Baiduspider抓取（Disallow: /%E7%A7%81），自动过滤！"},
     {"/中文/页", "/私/a", "/中文/x"},
     {}},
    {"a page that never finishes is no page, whatever its status said",
     [](test::EngineWorld& world) {
       world.site.Page("/", "<a href=\"/slow.html\">s</a>\n<a href=\"/ok.html\">o</a>\n");
       world.site.Trickle("/slow.html", "<p>slow");
       world.site.Page("/ok.html", "<p>o</p>");
     },
     {"{base}/ok.html"},
     {},
     {},
     {}},
    {"an index of sitemaps that never finish costs one time limit, said as a time-out",
     [](test::EngineWorld& world) {
       world.settings.extras = {0, true, false};
       world.site.Page("/", "<a href=\"/ok.html\">o</a>\n");
       world.site.Page("/ok.html", "<p>o</p>");
       Lines files;
       for (int i = 1; i <= 5; ++i) {
         const std::string path = "/slow" + std::to_string(i) + ".xml";
         files.push_back(world.Url(path));
         world.site.Trickle(path, R"(<?xml version="1.0"?><urlset xmlns="http://www.sitemaps.org/schemas/sitemap/0.9">)",
                            kXml);
       }
       world.site.Page("/sitemap.xml", SitemapIndex(files), kXml);
     },
     {"{base}/ok.html"},
     {"站点地图【{base}/slow1.xml】读取超时或连接中断，未读完，已跳过",
      "读取站点地图已用尽时限（共1500毫秒），其余站点地图不再读取"},
     {"/slow2.xml", "/slow5.xml"},
     {"格式有误"}},
    {"a page of more links than are taken: the first ones, and a line saying so",
     [](test::EngineWorld& world) {
       std::string page = "<a href=\"/first.html\">f</a>\n";
       for (int i = 0; i < 12000; ++i) page += "<a href=\"http://elsewhere.example/p" + std::to_string(i) + "\">x</a>\n";
       page += "<a href=\"/late.html\">l</a>\n";
       world.site.Page("/", page);
       world.site.Page("/first.html", "<p>f</p>");
       world.site.Page("/late.html", "<p>l</p>");
     },
     {"{base}/first.html"},
     {"页面【{base}/】的链接超过10000条，只采用前10000条"},
     {"/late.html"},
     {}},
};

TEST(HostileSites, EachSiteGetsASoundCrawl) {
  for (const HostileSite& c : kSites) {
    SCOPED_TRACE(c.name);
    test::EngineWorld world;
    c.build(world);
    // Short deadlines: a page may take 1 s, all sitemaps together 1.5 s.
    TaskOptions options;
    options.requestTimeoutMs = 5000;
    options.crawlDeadlineMs = 1000;
    options.sitemapsDeadlineMs = 1500;
    CrawlTask task(world.state, world.ports, options);
    world.settings.depth = 1;
    const auto refusal = task.Start(world.settings);
    ASSERT_FALSE(refusal) << TextToUtf8(refusal->message);
    task.Wait();

    Lines pushed;
    for (const std::string& url : c.pushed) pushed.push_back(Expand(url, world));
    EXPECT_EQ(world.push.PushedUrls(), pushed);
    const Lines log = world.Log();
    for (const std::string& line : c.logged) {
      EXPECT_NE(std::find(log.begin(), log.end(), Expand(line, world)), log.end()) << Expand(line, world);
    }
    for (const std::string& path : c.neverRequested) EXPECT_EQ(world.site.Requests(Expand(path, world)), 0) << path;
    for (const std::string& part : c.neverLoggedPart) {
      for (const std::string& line : log) EXPECT_EQ(line.find(part), std::string::npos) << line;
    }
    // Whatever the site tried, the daily log holds one clean URL per entry.
    const std::string daily = test::ReadFileBytes(world.dir.File("2026-03-07推送成功日志.txt"));
    std::string expected;
    for (const std::string& url : pushed) expected += "\r\n>" + url + "<";
    EXPECT_EQ(daily, expected);
  }
}

}  // namespace
}  // namespace qc
