// The whole task against loopback servers, read through its log lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include "app/profile_file.h"
#include "app/success_log.h"
#include "engine/crawl_task.h"
#include "support/engine_world.h"
#include "support/loopback_socket_server.h"

namespace qc {
namespace {

using Lines = std::vector<std::string>;

// The refusal's message, for a readable failure.
std::string Why(const std::optional<Refusal>& refusal) { return refusal ? TextToUtf8(refusal->message) : ""; }

// The remain label as a front end shows the last counters: empty when the
// interface reported no quota.
std::string RemainLabel(test::EngineWorld& world) {
  return TextToUtf8(CounterTextsOf(world.events.Counters()).remain);
}

class CrawlTaskTest : public ::testing::Test {
 protected:
  // Home links to /a.html and /b.html; /a.html to /a1.html and /a2.html
  // (relative links); /b.html to /b1.html; /a1.html to /a1x.html.
  void AddSmallSite() {
    world.site.Page("/", "<a href=\"/a.html\">a</a>\n<a href=\"b.html\">b</a>\n");
    world.site.Page("/a.html", "<a href=\"a1.html\">1</a>\n<a href=\"./a2.html\">2</a>\n<a href=\"/\">home</a>\n");
    world.site.Page("/b.html", "<a href=\"/b1.html\">1</a>\n<a href=\"/a.html\">a</a>\n");
    world.site.Page("/a1.html", "<a href=\"a1x.html\">x</a>\n");
    world.site.Page("/a2.html", "<a href=\"/a.html\">a</a>\n");
    world.site.Page("/b1.html", "<p>leaf</p>\n");
    world.site.Page("/a1x.html", "<p>leaf</p>\n");
  }

  void RunTask(const char* depth) {
    world.settings.depth = TextToNumber(depth);
    const auto refusal = task.Start(world.settings);
    EXPECT_FALSE(refusal) << Why(refusal);
    task.Wait();
  }

  // The lines of the task itself, without the per-entry filter lines.
  Lines TaskLines() {
    Lines lines;
    for (const std::string& line : world.Log()) {
      if (line.rfind("过滤URL【", 0) != 0) lines.push_back(line);
    }
    return lines;
  }

  std::vector<std::string> Urls(std::initializer_list<const char*> paths) {
    std::vector<std::string> urls;
    for (const char* path : paths) urls.push_back(world.Url(path));
    return urls;
  }

  test::EngineWorld world;
  CrawlTask task{world.state, world.ports, TaskOptions{5000, 5}};
};

TEST_F(CrawlTaskTest, DepthZeroPushesTheHomeLinks) {
  AddSmallSite();
  RunTask("0");
  const std::string a = world.Url("/a.html");
  const std::string b = world.Url("/b.html");
  EXPECT_EQ(world.Log(), (Lines{"任务已开始！", "正在获取首页链接。", "首页链接获取完成。", "开始过滤URL！",
                                "过滤URL【1/2】", "过滤URL【2/2】", "URL过滤完成", "开始推送【" + a + "】",
                                "推送【" + a + "】成功", "开始推送【" + b + "】", "推送【" + b + "】成功"}));
  EXPECT_EQ(world.push.PushedUrls(), (std::vector<std::string>{a, b}));
  EXPECT_EQ(world.push.Pushes()[0].token, "secret-token-123");
  EXPECT_EQ(world.push.Pushes()[0].site, world.Url("/"));

  EXPECT_EQ(world.events.States(), (std::vector<TaskState>{TaskState::Crawling, TaskState::Pushing, TaskState::Idle}));
  EXPECT_EQ(world.events.Captions(), (std::vector<Text>{CaptionCrawling(), CaptionPushing(), CaptionIdle()}));
  EXPECT_EQ(task.State(), TaskState::Idle);
  EXPECT_EQ(world.Progress(), "提交URL进度：2/2");
  EXPECT_EQ(world.Success(), "推送成功条数：2");
  EXPECT_EQ(world.Submitted(), "推送条数：2");
  EXPECT_EQ(world.Remain(), "所剩配额数量：2998");
  EXPECT_EQ(world.state.pushList.Count(), 0u);
  EXPECT_EQ(world.state.crawledUrls, (TextArray{a, b}));

  // The daily log and the settings the start saved.
  EXPECT_EQ(test::ReadFileBytes(world.dir.File("2026-03-07推送成功日志.txt")), "\r\n>" + a + "<\r\n>" + b + "<");
  const std::string config = ConfigFilePath(world.dir.path());
  EXPECT_EQ(ReadProfileString(config, "Api", "Site"), world.Url("/"));
  EXPECT_EQ(ReadProfileString(config, "Api", "Token"), "secret-token-123");
  for (const std::string& line : world.Log()) EXPECT_EQ(line.find("secret-token"), std::string::npos) << line;
}

TEST_F(CrawlTaskTest, DepthTwoCrawlsDepthFirst) {
  AddSmallSite();
  RunTask("2");
  EXPECT_EQ(TaskLines(), (Lines{"任务已开始！", "正在获取首页链接。", "首页链接获取完成。", "开始过滤URL！",
                                "URL过滤完成", "开始深度抓取URL", "正在深度抓取URL", "开始深度抓取URL",
                                "正在深度抓取URL", "开始推送【" + world.Url("/a.html") + "】",
                                "推送【" + world.Url("/a.html") + "】成功", "开始推送【" + world.Url("/b.html") + "】",
                                "推送【" + world.Url("/b.html") + "】成功", "开始推送【" + world.Url("/a1.html") + "】",
                                "推送【" + world.Url("/a1.html") + "】成功", "开始推送【" + world.Url("/a2.html") + "】",
                                "推送【" + world.Url("/a2.html") + "】成功", "开始推送【" + world.Url("/a1x.html") + "】",
                                "推送【" + world.Url("/a1x.html") + "】成功", "开始推送【" + world.Url("/b1.html") + "】",
                                "推送【" + world.Url("/b1.html") + "】成功"}));
  // a1x was found under a1 before b was visited.
  EXPECT_EQ(world.push.PushedUrls(), Urls({"/a.html", "/b.html", "/a1.html", "/a2.html", "/a1x.html", "/b1.html"}));
  EXPECT_EQ(world.Progress(), "提交URL进度：6/6");
}

TEST(CrawlTaskDepth, DepthBoxIsReadAsANumberUpToFive) {
  // A chain of pages: / -> /1.html -> /2.html -> ... -> /7.html.
  const std::pair<const char*, std::size_t> cases[] = {
      {"0", 1}, {"1", 2}, {"2.5", 3}, {"5", 6}, {"9", 6}, {"abc", 1}, {"", 1},
  };
  for (const auto& [depth, pushed] : cases) {
    test::EngineWorld world;
    world.site.Page("/", "<a href=\"/1.html\">next</a>\n");
    for (int i = 1; i <= 7; ++i) {
      world.site.Page("/" + std::to_string(i) + ".html", "<a href=\"/" + std::to_string(i + 1) + ".html\">n</a>\n");
    }
    CrawlTask task(world.state, world.ports, TaskOptions{5000, 5});
    world.settings.depth = TextToNumber(depth);
    EXPECT_FALSE(task.Start(world.settings)) << "depth " << depth;
    task.Wait();
    EXPECT_EQ(world.push.PushedUrls().size(), pushed) << "depth " << depth;
  }
}

TEST_F(CrawlTaskTest, QuotaStopsTheCrawlAndEverythingGatheredIsPushed) {
  AddSmallSite();
  world.settings.quota = 1;
  RunTask("5");
  // The first home link accepted reaches the quota: the filter stops there,
  // and the crawl at its first test, without a timer.
  EXPECT_EQ(TaskLines()[5], "开始推送【" + world.Url("/a.html") + "】");
  EXPECT_EQ(world.push.PushedUrls(), Urls({"/a.html"}));
  EXPECT_EQ(world.state.stopRequested.load(), 1);  // until the next start
}

TEST_F(CrawlTaskTest, QuotaCountsTheLinksAcceptedInThePageBeingFiltered) {
  std::string home;
  for (int i = 0; i < 300; ++i) {
    const std::string path = "/l" + std::to_string(i) + ".html";
    home += "<a href=\"" + path + "\">" + std::to_string(i) + "</a>\n";
    world.site.Page(path, "<a href=\"/deeper.html\">d</a>\n");
  }
  world.site.Page("/", home);
  world.settings.quota = 10;
  RunTask("2");
  EXPECT_EQ(world.push.PushedUrls().size(), 10u);
  // The start check (whose reply also gives the home page's links) and one
  // check per URL gathered: no page's worth more.
  EXPECT_EQ(world.site.RequestCount(), 11);
  EXPECT_EQ(test::LinesStartingWith(world.Log(), "过滤URL【").size(), 10u);
}

TEST_F(CrawlTaskTest, NothingIsSentAfterOverQuotaAndTheLinesStayThoseOfFailedPushes) {
  world.site.Page("/", "<a href=\"/a.html\">a</a>\n<a href=\"/b.html\">b</a>\n<a href=\"/c.html\">c</a>\n");
  for (const char* path : {"/a.html", "/b.html", "/c.html"}) world.site.Page(path, "<p>x</p>");
  world.push.SetReplies([](const test::FakePushApi::Push& push) {
    if (push.body.ends_with("/a.html")) return test::FakePushApi::Reply{R"({"remain":0,"success":1})"};
    return test::FakePushApi::Reply{R"({"error":400,"message":"over quota"})", "application/json", 400};
  });
  RunTask("0");
  EXPECT_EQ(world.push.PushedUrls(), Urls({"/a.html", "/b.html"}));
  const std::string b = world.Url("/b.html");
  const std::string c = world.Url("/c.html");
  const Lines lines = TaskLines();
  EXPECT_EQ(Lines(lines.end() - 6, lines.end()),
            (Lines{"开始推送【" + b + "】", "推送【" + b + "】失败", "原因：over quota", "开始推送【" + c + "】",
                   "推送【" + c + "】失败", "原因：over quota"}));
  EXPECT_EQ(world.Progress(), "提交URL进度：3/3");
  EXPECT_EQ(world.Submitted(), "推送条数：3");
  EXPECT_EQ(world.Success(), "推送成功条数：1");
  EXPECT_EQ(RemainLabel(world), "所剩配额数量：");
}

TEST_F(CrawlTaskTest, SecondTaskSkipsTodaysPushesAndCountsItsOwn) {
  AddSmallSite();
  RunTask("0");
  RunTask("0");
  const std::string a = world.Url("/a.html");
  const std::string b = world.Url("/b.html");
  const Lines lines = TaskLines();
  const Lines tail(lines.end() - 8, lines.end());
  EXPECT_EQ(tail, (Lines{"开始推送【" + a + "】", "【" + a + "】今日已推送成功,无需重复提交", "推送【" + a + "】失败",
                         "原因：今日已推送成功", "开始推送【" + b + "】", "【" + b + "】今日已推送成功,无需重复提交",
                         "推送【" + b + "】失败", "原因：今日已推送成功"}));
  EXPECT_EQ(world.push.PushedUrls().size(), 2u);  // nothing pushed twice
  // The counters are the second task's: two URLs, both skipped.
  EXPECT_EQ(world.Progress(), "提交URL进度：2/2");
  EXPECT_EQ(world.Success(), "推送成功条数：0");
  EXPECT_EQ(world.Submitted(), "推送条数：2");
  EXPECT_EQ(RemainLabel(world), "所剩配额数量：");  // no push in this task
}

// A success the daily log cannot keep is said so at once, never shown as
// kept, and ends the push phase: it would be pushed again otherwise.
TEST_F(CrawlTaskTest, ASuccessThatCannotBeRecordedStopsThePushPhase) {
  AddSmallSite();
  const std::string logPath = SuccessLogPath(world.dir.path(), world.clock.Now());
  // The day's file cannot be written once the task pushes (one that cannot
  // be read at the start refuses the start).
  world.push.SetReplies([&](const test::FakePushApi::Push&) {
    std::error_code ignored;
    std::filesystem::create_directory(logPath, ignored);
    return test::FakePushApi::Reply{R"({"remain":9,"success":1})"};
  });
  RunTask("0");
  const std::string a = world.Url("/a.html");
  const Lines lines = TaskLines();
  const Lines tail(lines.end() - 2, lines.end());
  EXPECT_EQ(tail, (Lines{"开始推送【" + a + "】", "推送成功日志【" + logPath + "】写入失败：Is a directory；【" + a +
                                                     "】已推送成功但未记录，推送已停止"}));
  EXPECT_EQ(world.push.PushedUrls(), Urls({"/a.html"}));
  EXPECT_TRUE(task.LostRecords());
  EXPECT_EQ(world.Progress(), "提交URL进度：1/2");
  EXPECT_EQ(world.events.State(), TaskState::Idle);
  EXPECT_EQ(task.State(), TaskState::Idle);
}

TEST_F(CrawlTaskTest, IndexedCheckFiltersThenSwitchesItselfOff) {
  world.site.Page("/", "<a href=\"/a.html\">a</a>\n<a href=\"/b.html\">b</a>\n<a href=\"/c.html\">c</a>\n"
                       "<a href=\"/d.html\">d</a>\n");
  for (const char* path : {"/a.html", "/b.html", "/c.html", "/d.html"}) world.site.Page(path, "<p>x</p>");
  world.search.SetPage(world.Url("/a.html"), test::FakeSearch::ResultsPage());
  world.search.SetPage(world.Url("/c.html"), test::FakeSearch::SecurityCheckPage());
  world.settings.filterIndexed = true;
  RunTask("0");
  EXPECT_EQ(world.push.PushedUrls(), Urls({"/b.html", "/c.html", "/d.html"}));
  EXPECT_EQ(test::LinesStartingWith(world.Log(), "["), (Lines{"[" + world.Url("/a.html") + "]已被收录，自动过滤！"}));
  EXPECT_EQ(world.search.Queries().size(), 3u);  // /d.html was not asked
  EXPECT_TRUE(world.events.FilterIndexedSwitchedOff());
  EXPECT_FALSE(world.state.filterIndexed.load());
  // The file keeps the option on: only a click on the box changes it.
  EXPECT_EQ(ReadProfileString(ConfigFilePath(world.dir.path()), "filter", "Included"), "True");
}

TEST_F(CrawlTaskTest, LinksAreJudgedBySchemeHostAndPort) {
  const std::string port = std::to_string(world.site.Port());
  world.site.Page("/", "<a href=\"/hotel.html\">h</a>\n<a href=\"mailto:me@127.0.0.1\">m</a>\n"
                       "<a href=\"http://127.0.0.2:" + port + "/?127.0.0.1:" + port + "\">f</a>\n"
                       "<a href=\"tel:123\">t</a>\n<a href=\"sub/page.html?x=1&amp;y=2#top\">s</a>\n");
  world.site.Page("/hotel.html", "<p>hotel</p>");
  world.site.Page("/sub/page.html", "<p>sub</p>");
  // The address without a scheme is taken as http, with its port.
  world.settings.site = "127.0.0.1:" + port;
  RunTask("0");
  EXPECT_EQ(world.push.PushedUrls(), Urls({"/hotel.html", "/sub/page.html?x=1&y=2"}));
}

TEST_F(CrawlTaskTest, NonAsciiLinksReachTheirPagesRelativeOrAbsolute) {
  world.site.Page("/", "<a href=\"/中文.html\">r</a>\n<a href=\"" + world.Url("/标签/") + "\">a</a>\n");
  world.site.Page("/中文.html", "<p>x</p>");
  world.site.Page("/标签/", "<p>y</p>");
  RunTask("0");
  EXPECT_EQ(world.push.PushedUrls(), Urls({"/中文.html", "/标签/"}));
  EXPECT_EQ(world.state.rejectedUrls.Count(), 0u);
}

TEST_F(CrawlTaskTest, SiteAddressRedirectingToAnotherOriginIsCrawledThere) {
  // The address as typed answers with a redirect to the site's real origin
  // (another port here, as http://a.example/ to https://www.a.example/).
  AddSmallSite();
  test::SiteServer front;
  ASSERT_TRUE(front.Start());
  front.Redirect("/", world.Url("/"), 301);
  const std::string typed = front.Url("/");
  world.settings.site = typed;
  RunTask("1");

  EXPECT_EQ(world.push.PushedUrls(), Urls({"/a.html", "/b.html", "/a1.html", "/a2.html", "/b1.html"}));
  const Lines lines = TaskLines();
  EXPECT_EQ(Lines(lines.begin(), lines.begin() + 4),
            (Lines{"任务已开始！", "正在获取首页链接。", "网站首页已跳转到【" + world.site.BaseUrl() + "】，本次任务按此地址采集和推送",
                   "首页链接获取完成。"}));
  for (const auto& push : world.push.Pushes()) EXPECT_EQ(push.site, world.Url("/"));
  // What the user typed stays in the settings file.
  EXPECT_EQ(ReadProfileString(ConfigFilePath(world.dir.path()), "Api", "Site"), typed);

  // The next task starts from the typed address again.
  front.Redirect("/", "/here.html");
  front.Page("/here.html", "<a href=\"/x.html\">x</a>\n");
  front.Page("/x.html", "<p>x</p>");
  RunTask("0");
  EXPECT_EQ(world.push.PushedUrls().back(), front.Url("/x.html"));
  EXPECT_EQ(world.push.Pushes().back().site, typed);
}

// A site address whose home page redirects to another site (127.0.0.2
// here, another host) does not move the task there: the start is refused,
// naming both, and the other host is asked nothing beyond that redirect.
TEST_F(CrawlTaskTest, SiteAddressRedirectingToAnotherSiteIsRefused) {
  AddSmallSite();
  test::SiteServer front;
  ASSERT_TRUE(front.Start());
  const std::string elsewhere = "http://127.0.0.2:" + std::to_string(world.site.Port());
  front.Redirect("/", elsewhere + "/", 302);
  world.settings.site = front.Url("/");
  const auto refusal = task.Start(world.settings);
  ASSERT_TRUE(refusal);
  EXPECT_EQ(refusal->icon, MessageIcon::Error);
  EXPECT_EQ(Why(refusal), "网站地址【" + front.Url("/") + "】跳转到了其他网站【" + elsewhere +
                              "】，任务未开始。只接受同一网站内的跳转（加或去掉www.、http改为https），请填写实际的网站地址");
  EXPECT_EQ(world.site.RequestCount(), 0);
  EXPECT_TRUE(world.push.Pushes().empty());
}

TEST_F(CrawlTaskTest, PushedUrlsAreWellFormedAndOfTheSite) {
  const std::string port = std::to_string(world.site.Port());
  world.site.Page("/", "<a href=\"/x<y>\">a</a>\n<a href=\"/emoji-😀\">b</a>\n<a href=\"/ğ-x\">c</a>\n"
                       "<a href=\"http://127.0.0.1:1\\@127.0.0.1:" + port + "/x\">d</a>\n"
                       "<a href=\"http://user:pw@127.0.0.1:" + port + "/x\">e</a>\n<a href=\"/中文.html\">f</a>\n");
  for (const char* path : {"/x<y>", "/x", "/emoji-😀", "/ğ-x", "/-x", "/emoji-", "/中文.html"}) {
    world.site.Page(path, "<p>x</p>");
  }
  RunTask("0");
  const std::vector<std::string> pushed = world.push.PushedUrls();
  EXPECT_EQ(pushed, Urls({"/x%3Cy%3E", "/emoji-%F0%9F%98%80", "/%C4%9F-x", "/中文.html"}));
  EXPECT_EQ(test::ReadFileBytes(world.dir.File("2026-03-07推送成功日志.txt")),
            "\r\n>" + world.Url("/x%3Cy%3E") + "<\r\n>" + world.Url("/emoji-%F0%9F%98%80") + "<\r\n>" +
                world.Url("/%C4%9F-x") + "<\r\n>" + Utf8ToText(world.Url("/中文.html")) + "<");
}

TEST_F(CrawlTaskTest, SiteAddressWithUserInformationIsRefused) {
  AddSmallSite();
  world.settings.site = "http://owner:pw@127.0.0.1:" + std::to_string(world.site.Port()) + "/";
  const auto refusal = task.Start(world.settings);
  task.Wait();
  ASSERT_TRUE(refusal);
  EXPECT_EQ(TextToUtf8(refusal->message), "网站地址不能包含用户名或密码，请删除后再试！");
  EXPECT_EQ(refusal->icon, MessageIcon::Error);
  EXPECT_TRUE(world.events.States().empty());
  // The quota button does not send it either.
  const QuotaAnswer answer = task.FetchQuota(world.settings.site, world.settings.token);
  ASSERT_TRUE(answer.refusal);
  EXPECT_EQ(TextToUtf8(answer.refusal->message), "网站地址不能包含用户名或密码，请删除后再试！");
  EXPECT_EQ(answer.refusal->icon, MessageIcon::Error);
  EXPECT_EQ(answer.remain, "");
  EXPECT_EQ(world.site.RequestCount(), 0);
  EXPECT_TRUE(world.push.Pushes().empty());
  EXPECT_EQ(ReadProfileString(ConfigFilePath(world.dir.path()), "Api", "Site"), "");
}

TEST_F(CrawlTaskTest, InvalidLinkPatternFallsBackToTheDefaultWithOneLine) {
  AddSmallSite();
  world.settings.urlPattern = "(unclosed";
  RunTask("1");
  const Lines lines = TaskLines();
  EXPECT_EQ(Lines(lines.begin(), lines.begin() + 3),
            (Lines{"任务已开始！", "URL匹配正则为空或无效，已使用默认规则", "正在获取首页链接。"}));
  EXPECT_EQ(test::LinesStartingWith(lines, "URL匹配正则").size(), 1u);
  EXPECT_EQ(world.push.PushedUrls().size(), 5u);
}

TEST_F(CrawlTaskTest, StartChecksStopWithTheirMessages) {
  AddSmallSite();
  struct Case {
    std::string site, token, quota;
    const char* message;
    MessageIcon icon;
  };
  const Case cases[] = {
      {world.Url("/missing/"), "t", "9", "URL链接错误,请检查！", MessageIcon::Error},
      {"http://other.example:1/", "t", "9",
       "网站【http://other.example:1/】的域名无法解析（DNS解析失败），请检查网址是否写错！", MessageIcon::Error},
      {world.Url("/"), "", "9", "Token未填写！", MessageIcon::Warning},
      {world.Url("/"), "t", "", "推送配额未填写！", MessageIcon::Error},
  };
  for (const Case& c : cases) {
    world.settings.site = c.site;
    world.settings.token = c.token;
    world.settings.quota = QuotaFromText(c.quota);
    world.state.stopRequested = 1;
    const auto refusal = task.Start(world.settings);
    task.Wait();
    ASSERT_TRUE(refusal) << c.message;
    EXPECT_EQ(TextToUtf8(refusal->message), c.message);
    EXPECT_EQ(refusal->icon, c.icon);
    EXPECT_EQ(world.state.stopRequested.load(), 0);  // cleared even when a check fails
  }
  EXPECT_TRUE(world.Log().empty());
  EXPECT_TRUE(world.events.States().empty());
  EXPECT_EQ(task.State(), TaskState::Idle);
  EXPECT_EQ(ReadProfileString(ConfigFilePath(world.dir.path()), "Api", "Token"), "");

  // While pushing, a start does nothing and has nothing to say. The push of
  // /a.html is held until that start has been tried.
  std::atomic<bool> held{false};
  std::atomic<bool> release{false};
  world.push.SetReplies([&](const test::FakePushApi::Push&) {
    held = true;
    while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return test::FakePushApi::Reply{R"({"remain":9,"success":1})"};
  });
  world.settings.site = world.Url("/");
  world.settings.token = "t";
  world.settings.quota = 9;
  world.settings.depth = 0;
  ASSERT_FALSE(task.Start(world.settings));
  while (!held.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(task.State(), TaskState::Pushing);
  const auto whilePushing = task.Start(world.settings);
  release = true;
  task.Wait();
  ASSERT_TRUE(whilePushing);
  EXPECT_EQ(whilePushing->message, "");
  EXPECT_EQ(whilePushing->icon, MessageIcon::None);
  EXPECT_EQ(world.events.States(), (std::vector<TaskState>{TaskState::Crawling, TaskState::Pushing, TaskState::Idle}));
  EXPECT_EQ(test::LinesStartingWith(world.Log(), "任务已开始！").size(), 1u);
  EXPECT_EQ(world.push.PushedUrls(), Urls({"/a.html", "/b.html"}));
}

TEST_F(CrawlTaskTest, BlanksAroundTheSiteAddressAreTrimmedOnce) {
  AddSmallSite();
  const std::string typed = " \t" + world.Url("/") + "  ";
  world.settings.site = typed;
  RunTask("0");
  EXPECT_EQ(world.push.PushedUrls(), Urls({"/a.html", "/b.html"}));
  for (const auto& push : world.push.Pushes()) EXPECT_EQ(push.site, world.Url("/"));
}

TEST_F(CrawlTaskTest, SiteWithoutReplyIsNotRejectedForTheRun) {
  test::LoopbackSocketServer flaky(test::LoopbackSocketServer::DropFirstThenReply(
      "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 2\r\n\r\nok"));
  ASSERT_TRUE(flaky.Start());
  world.settings.site = flaky.Url("/");
  const auto refusal = task.Start(world.settings);
  ASSERT_TRUE(refusal);
  EXPECT_EQ(TextToUtf8(refusal->message), "URL链接错误,请检查！");
  // The network is back: the same check passes and the task runs.
  const auto again = task.Start(world.settings);
  task.Wait();
  EXPECT_FALSE(again) << Why(again);
  EXPECT_EQ(world.Log().front(), "任务已开始！");
}

// A preview crawls as the run does and tells, in the run's order, what it
// would push; it sends nothing, records nothing, saves nothing and needs no
// token. One at a time and in batches alike.
class CrawlTaskPreview : public ::testing::TestWithParam<bool> {
 protected:
  // Home links to /a.html and /b.html, /a.html to /a1.html; /b.html was
  // pushed today. Each world is fresh: a task remembers the pages it
  // fetched for the next task of its program.
  static void AddSite(test::EngineWorld& world) {
    world.site.Page("/", "<a href=\"/a.html\">a</a>\n<a href=\"/b.html\">b</a>\n");
    world.site.Page("/a.html", "<a href=\"/a1.html\">1</a>\n");
    world.site.Page("/b.html", "<p>b</p>\n");
    world.site.Page("/a1.html", "<p>a1</p>\n");
    ASSERT_TRUE(test::WriteFileBytes(DailyLog(world), "\r\n>" + world.Url("/b.html") + "<"));
    world.settings.batch = GetParam();
  }
  static std::string DailyLog(test::EngineWorld& world) { return world.dir.File("2026-03-07推送成功日志.txt"); }
  // "path state level reason" of each outcome.
  static Lines Told(test::EngineWorld& world) {
    Lines told;
    for (const PushOutcome& outcome : world.events.Outcomes()) {
      told.push_back(TextToUtf8(outcome.url).substr(world.site.BaseUrl().size()) + " " +
                     std::string(PushStateName(outcome.state)) + " " + std::to_string(outcome.level) + " " +
                     TextToUtf8(outcome.reason));
    }
    return told;
  }
};

TEST_P(CrawlTaskPreview, TellsWhatTheRunWouldPushAndSendsNothing) {
  test::EngineWorld world;
  AddSite(world);
  const std::string dailyLogText = test::ReadFileBytes(DailyLog(world));
  const std::string config = ConfigFilePath(world.dir.path());
  const std::string configText = test::ReadFileBytes(config);
  world.settings.dryRun = true;
  world.settings.token = "";
  CrawlTask task(world.state, world.ports, TaskOptions{5000, 5});
  const auto refusal = task.Start(world.settings);
  ASSERT_FALSE(refusal) << Why(refusal);
  task.Wait();

  EXPECT_TRUE(world.push.Pushes().empty());
  EXPECT_EQ(Told(world), (Lines{"/a.html would_push 1 ", "/b.html already_pushed 1 今日已推送成功", "/a1.html would_push 2 "}));
  // Every URL accounted for, none confirmed, no quota heard of.
  const PushCounters counters = world.events.Counters();
  EXPECT_EQ(counters.submitted, 3u);
  EXPECT_EQ(counters.succeeded, 0u);
  EXPECT_EQ(counters.listed, 3u);
  EXPECT_EQ(counters.remain, "");
  const Lines log = world.Log();
  EXPECT_EQ(test::LinesStartingWith(log, "预览："), (Lines{"预览：不发送推送，不写入推送成功日志"}));
  EXPECT_EQ(test::LinesStartingWith(log, "【"), (Lines{"【" + world.Url("/b.html") + "】今日已推送成功,无需重复提交"}));
  EXPECT_TRUE(test::LinesStartingWith(log, "开始推送【").empty());
  EXPECT_TRUE(test::LinesStartingWith(log, "推送【").empty());
  EXPECT_EQ(test::ReadFileBytes(DailyLog(world)), dailyLogText);
  EXPECT_EQ(test::ReadFileBytes(config), configText);
  EXPECT_EQ(world.events.States(), (std::vector<TaskState>{TaskState::Crawling, TaskState::Pushing, TaskState::Idle}));

  // The run itself, in a world like it, pushes just those, in that order.
  test::EngineWorld real;
  AddSite(real);
  CrawlTask realTask(real.state, real.ports, TaskOptions{5000, 5});
  ASSERT_FALSE(realTask.Start(real.settings));
  realTask.Wait();
  // Each URL as first sent (a batch the fake answers with a count that does
  // not match is sent again one URL at a time).
  Lines pushed;
  for (const std::string& body : real.push.PushedUrls()) {
    for (std::size_t start = 0, end = 0; end != std::string::npos; start = end + 1) {
      end = body.find('\n', start);
      const std::string path = body.substr(start, end - start).substr(real.site.BaseUrl().size());
      if (std::find(pushed.begin(), pushed.end(), path) == pushed.end()) pushed.push_back(path);
    }
  }
  EXPECT_EQ(pushed, (Lines{"/a.html", "/a1.html"}));
  EXPECT_EQ(Told(real), (Lines{"/a.html pushed 1 ", "/b.html already_pushed 1 今日已推送成功", "/a1.html pushed 2 "}));
}

INSTANTIATE_TEST_SUITE_P(OneAtATimeAndInBatches, CrawlTaskPreview, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Batch" : "OneAtATime"; });

// A preview is refused for what would refuse the run, but the token.
TEST(CrawlTaskPreviewChecks, KeepTheSiteAndQuotaChecks) {
  test::EngineWorld world;
  world.site.Page("/", "<p>home</p>\n");
  struct Case {
    std::string site, quota;
    const char* message;
  };
  const Case cases[] = {
      {world.Url("/missing/"), "9", "URL链接错误,请检查！"},
      {world.Url("/"), "", "推送配额未填写！"},
  };
  CrawlTask task(world.state, world.ports, TaskOptions{5000, 5});
  for (const Case& c : cases) {
    TaskSettings settings = world.settings;
    settings.dryRun = true;
    settings.site = c.site;
    settings.quota = QuotaFromText(c.quota);
    const auto refusal = task.Start(settings);
    task.Wait();
    ASSERT_TRUE(refusal) << c.message;
    EXPECT_EQ(TextToUtf8(refusal->message), c.message);
  }
  EXPECT_TRUE(world.events.States().empty());
}

}  // namespace
}  // namespace qc
