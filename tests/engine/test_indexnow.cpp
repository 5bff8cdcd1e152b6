// IndexNow beside Baidu's interface: the key file check, the request
// bodies and their split, each reply and what the log, the daily logs and
// the outcomes say, and whole tasks pushing to both targets, against a
// loopback site, push interface and IndexNow endpoint.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/success_log.h"
#include "base/file_io.h"
#include "engine/crawl_task.h"
#include "engine/indexnow.h"
#include "engine/indexnow_phase.h"
#include "support/engine_world.h"
#include "support/fake_indexnow.h"
#include "support/loopback_server.h"

namespace qc {
namespace {

using Lines = std::vector<std::string>;
using Reply = test::FakeIndexNow::Reply;

constexpr char kKey[] = "4f1c0a7e-5b2d-4e90";

// Lines of the log that are IndexNow's.
Lines IndexNowLines(const Lines& log) {
  Lines lines;
  for (const std::string& line : log) {
    if (line.find("IndexNow") != std::string::npos) lines.push_back(line);
  }
  return lines;
}

class IndexNowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(indexNow.Start());
    world.site.Page("/" + std::string(kKey) + ".txt", std::string(kKey) + "\r\n", "text/plain");
    values.enabled = true;
    values.key = kKey;
    values.endpoint = indexNow.Endpoint();
  }
  // `count` URLs of the site in pushList, as a crawl would leave them.
  void Gathered(int count) {
    for (int i = 1; i <= count; ++i) world.state.pushList.AppendUnique(world.Url("/p" + std::to_string(i) + ".html"));
  }
  void RunPhase() {
    IndexNowPhase phase(world.state, world.ports, options, endPushes, abandoned, stopNow, wake);
    phase.Run(values, world.Url("/"), 0);
    recordFailed = phase.RecordFailed();
  }
  std::string DailyLog(std::string_view target) {
    std::string bytes;
    ReadWholeFile(SuccessLogPath(world.dir.path(), world.clock.Now(), target), bytes, 1 << 26);
    return bytes;
  }
  std::vector<TargetState> States() {
    std::vector<TargetState> states;
    for (const TargetOutcome& outcome : world.events.TargetOutcomes()) states.push_back(outcome.state);
    return states;
  }

  test::EngineWorld world;
  test::FakeIndexNow indexNow;
  IndexNowValues values;
  // A second is a millisecond here: the waits before asking again stay short.
  TaskOptions options{.requestTimeoutMs = 5000, .pushTimeoutSeconds = 5, .indexNowSecondMs = 1};
  std::atomic<bool> endPushes{false};
  std::atomic<bool> abandoned{false};
  std::atomic<bool> stopNow{false};
  WakeEvent wake;
  bool recordFailed = false;
};

TEST_F(IndexNowTest, SubmitsOneJsonBodyWithHostKeyLocationAndTheUrls) {
  Gathered(2);
  const Text chinese = Utf8ToText(world.Url("/新闻 1.html"));  // GBK, as pushList holds it
  world.state.pushList.AppendUnique(chinese);
  RunPhase();
  const auto submissions = indexNow.Submissions();
  ASSERT_EQ(submissions.size(), 1u);
  EXPECT_EQ(submissions[0].contentType, "application/json; charset=utf-8");
  const auto body = nlohmann::json::parse(submissions[0].body);
  EXPECT_EQ(body["host"], "127.0.0.1");
  EXPECT_EQ(body["key"], kKey);
  EXPECT_EQ(body["keyLocation"], world.Url("/" + std::string(kKey) + ".txt"));
  // UTF-8, escaped as a URL must be.
  EXPECT_EQ(indexNow.UrlLists()[0], (Lines{world.Url("/p1.html"), world.Url("/p2.html"),
                                           world.Url("/%E6%96%B0%E9%97%BB%201.html")}));
  EXPECT_EQ(IndexNowLines(world.Log()),
            (Lines{"IndexNow：提交3条，成功", "IndexNow：请求1次，成功3条，失败0条，今日已提交0条"}));
  EXPECT_EQ(States(), std::vector<TargetState>(3, TargetState::Accepted));
  // IndexNow's own daily log, in the form of Baidu's; Baidu's is not touched.
  EXPECT_EQ(DailyLog(kIndexNowTarget),
            "\r\n>" + world.Url("/p1.html") + "<\r\n>" + world.Url("/p2.html") + "<\r\n>" + chinese + "<");
  EXPECT_EQ(DailyLog({}), "");
}

TEST_F(IndexNowTest, TheKeyFileDecidesWhetherAnythingIsSent) {
  test::LoopbackServer closed;
  ASSERT_TRUE(closed.Start());
  const std::string unreachable = closed.Url("/gone.txt");
  closed.Stop();
  struct Case {
    std::string name;
    std::optional<std::string> content;  // served at the key location; none: nothing (404)
    std::string found;                   // what the log line says was found; "": the key matches
  };
  const std::vector<Case> cases{
      {"present, with blanks around", "  " + std::string(kKey) + "\n", ""},
      {"missing", std::nullopt, "返回状态码404，未找到密钥"},
      {"another key", "0000other-key\r\n", "内容为【0000other-key】，与密钥不符"},
      {"empty", "\r\n", "内容为空，与密钥不符"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const std::string location = world.Url("/k" + std::to_string(i) + ".txt");
    if (c.content) world.site.Page("/k" + std::to_string(i) + ".txt", *c.content, "text/plain");
    const KeyFileCheck check = CheckKeyFile(Utf8ToText(location), values.key, 5000);
    EXPECT_EQ(check.matches, c.found.empty());
    EXPECT_EQ(TextToUtf8(check.problem),
              c.found.empty() ? "" : "IndexNow密钥文件【" + location + "】" + c.found + "，本次不提交到IndexNow");
  }
  const KeyFileCheck gone = CheckKeyFile(Utf8ToText(unreachable), values.key, 5000);
  EXPECT_FALSE(gone.matches);
  EXPECT_TRUE(TextToUtf8(gone.problem).starts_with("IndexNow密钥文件【" + unreachable + "】无法访问（")) << TextToUtf8(gone.problem);
}

// The key file is on the owner's own site, read whatever its certificate,
// as the crawl reads the site; the key and the URLs go to an endpoint only
// over a certificate that verifies.
TEST_F(IndexNowTest, TheKeyFileIsReadWhateverItsCertificateTheEndpointOnlyVerified) {
  test::LoopbackServer selfSigned(test::LoopbackServer::Scheme::kHttps);
  selfSigned.Get("/key.txt", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(kKey), "text/plain");
  });
  selfSigned.Post("/indexnow", [](const httplib::Request&, httplib::Response& res) { res.status = 200; });
  ASSERT_TRUE(selfSigned.Start());
  EXPECT_TRUE(CheckKeyFile(selfSigned.Url("/key.txt"), values.key, 5000).matches);

  const IndexNowReply reply = PostIndexNow(selfSigned.Url("/indexnow"), "{}", 0, 5000);
  EXPECT_EQ(reply.status, 0);
  EXPECT_EQ(reply.error, "the server certificate was rejected");
  EXPECT_EQ(selfSigned.RequestCount(), 1);  // the key file's GET alone
}

TEST_F(IndexNowTest, AWrongKeyFileSendsNothingToIndexNow) {
  world.site.Page("/" + std::string(kKey) + ".txt", "someone-elses-key", "text/plain");
  Gathered(3);
  RunPhase();
  EXPECT_TRUE(indexNow.Submissions().empty());
  const Lines lines = IndexNowLines(world.Log());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "IndexNow密钥文件【" + world.Url("/" + std::string(kKey) + ".txt") +
                          "】内容为【someone-elses-key】，与密钥不符，本次不提交到IndexNow");
  EXPECT_EQ(States(), std::vector<TargetState>(3, TargetState::Failed));
  EXPECT_EQ(DailyLog(kIndexNowTarget), "");
}

TEST_F(IndexNowTest, TwentyFiveThousandUrlsGoInThreeRequestsOfAtMostTenThousand) {
  Gathered(25000);
  RunPhase();
  const auto lists = indexNow.UrlLists();
  ASSERT_EQ(lists.size(), 3u);
  EXPECT_EQ(lists[0].size(), 10000u);
  EXPECT_EQ(lists[1].size(), 10000u);
  EXPECT_EQ(lists[2].size(), 5000u);
  EXPECT_EQ(lists[1].front(), world.Url("/p10001.html"));
  EXPECT_EQ(lists[2].back(), world.Url("/p25000.html"));
  EXPECT_EQ(IndexNowLines(world.Log()),
            (Lines{"IndexNow：提交10000条，成功", "IndexNow：提交10000条，成功", "IndexNow：提交5000条，成功",
                   "IndexNow：请求3次，成功25000条，失败0条，今日已提交0条"}));
}

TEST_F(IndexNowTest, EachReplyIsAcceptedFailedOrAskedAgain) {
  struct Case {
    std::vector<Reply> replies;
    std::size_t requests;
    std::string line;  // the request's line
  };
  const std::vector<Case> cases{
      {{{200}}, 1, "IndexNow：提交2条，成功"},
      {{{202}}, 1, "IndexNow：提交2条，成功"},
      {{{400}}, 1, "IndexNow：提交2条，失败（IndexNow 400: bad request）"},
      {{{403}}, 1, "IndexNow：提交2条，失败（IndexNow 403: key not valid）"},
      {{{422}}, 1, "IndexNow：提交2条，失败（IndexNow 422: URLs do not belong to the host or the key does not match）"},
      {{{429, "1"}, {200}}, 2, "IndexNow：提交2条，成功"},
      {{{429, "Thu, 01 Jan 1970 00:00:00 GMT"}, {202}}, 2, "IndexNow：提交2条，成功"},
      // Bounded: four tries, then the reason.
      {{{429}}, 4, "IndexNow：提交2条，失败（IndexNow 429: too many requests）"},
      // A wait of an hour is not waited for, nor one too long to count.
      {{{429, "3600"}}, 1, "IndexNow：提交2条，失败（IndexNow 429: too many requests）"},
      {{{429, "99999999999999999999"}}, 1, "IndexNow：提交2条，失败（IndexNow 429: too many requests）"},
      // No redirect is followed: the key and the URLs stay with the endpoint named.
      {{{307}}, 1, "IndexNow：提交2条，失败（IndexNow 307）"},
      {{{503}, {200}}, 2, "IndexNow：提交2条，成功"},
      {{{500}}, 2, "IndexNow：提交2条，失败（IndexNow 500: server error）"},
  };
  // One world for all: each case its own two URLs, its own lines and outcomes.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.line + " after " + std::to_string(c.replies.front().status));
    indexNow.SetReplies(c.replies);
    const std::size_t linesBefore = world.Log().size();
    const std::size_t outcomesBefore = world.events.TargetOutcomes().size();
    const std::string logBefore = DailyLog(kIndexNowTarget);
    world.state.pushList.Clear();
    const std::string a = world.Url("/a" + std::to_string(i) + ".html");
    const std::string b = world.Url("/b" + std::to_string(i) + ".html");
    world.state.pushList.AppendUnique(a);
    world.state.pushList.AppendUnique(b);
    RunPhase();
    EXPECT_EQ(indexNow.Submissions().size(), c.requests);
    const Lines log = world.Log();
    const Lines lines = IndexNowLines(Lines(log.begin() + static_cast<std::ptrdiff_t>(linesBefore), log.end()));
    // A line for each wait before asking again, the request's, the totals.
    ASSERT_EQ(lines.size(), c.requests + 1);
    EXPECT_EQ(lines[lines.size() - 2], c.line);
    const bool accepted = c.line.ends_with("成功");
    EXPECT_EQ(DailyLog(kIndexNowTarget), logBefore + (accepted ? "\r\n>" + a + "<\r\n>" + b + "<" : ""));
    const auto outcomes = world.events.TargetOutcomes();
    ASSERT_EQ(outcomes.size(), outcomesBefore + 2);
    EXPECT_EQ(outcomes.back().state, accepted ? TargetState::Accepted : TargetState::Failed);
    if (!accepted) {
      EXPECT_EQ("IndexNow：提交2条，失败（" + TextToUtf8(outcomes.back().reason) + "）", c.line);
    }
  }
}

// A stop (the first Ctrl-C, closing, the output gone) does not wait out a
// Retry-After: the wait says what it waits for, the request fails with its
// reason and nothing more is sent.
TEST_F(IndexNowTest, AStopEndsTheWaitBeforeAskingAgain) {
  options.indexNowSecondMs = 1000;
  Gathered(2);
  for (std::atomic<bool>* stop : {&stopNow, &endPushes}) {
    indexNow.SetReplies({{429, "120"}});
    stopNow.store(false);
    endPushes.store(false);
    const std::size_t linesBefore = IndexNowLines(world.Log()).size();
    std::thread worker([this] { RunPhase(); });
    while (IndexNowLines(world.Log()).size() == linesBefore) std::this_thread::yield();
    stop->store(true);
    wake.Wake();
    worker.join();
    EXPECT_EQ(indexNow.Submissions().size(), 1u);
    const Lines lines = IndexNowLines(world.Log());
    ASSERT_EQ(lines.size(), linesBefore + 4);
    EXPECT_EQ(lines[linesBefore], "IndexNow：接口回复请求过多（429），等待120秒后再次提交（停止任务即不再等待）");
    EXPECT_EQ(lines[linesBefore + 2], "IndexNow：提交2条，失败（IndexNow 429: too many requests）");
  }
}

// One request refused as too many after all its tries ends IndexNow for
// the run: the other requests are not sent, and the next run sends them.
TEST_F(IndexNowTest, ARequestStillRefusedAsTooManyKeepsTheRestForTheNextRun) {
  options.indexNowBatchLimit = 2;
  indexNow.SetReplies({{429, "1"}});
  Gathered(5);
  RunPhase();
  EXPECT_EQ(indexNow.Submissions().size(), 4u);
  EXPECT_EQ(States(), std::vector<TargetState>(5, TargetState::Failed));
  const Lines lines = IndexNowLines(world.Log());
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[lines.size() - 2], "IndexNow：接口仍回复请求过多，本次停止提交，其余3条留待下次运行");
  EXPECT_EQ(lines.back(), "IndexNow：请求4次，成功0条，失败5条，今日已提交0条");
  EXPECT_EQ(DailyLog(kIndexNowTarget), "");

  indexNow.SetReplies({{200}});
  RunPhase();
  const auto lists = indexNow.UrlLists();
  ASSERT_EQ(lists.size(), 3u);
  EXPECT_EQ(lists[2], Lines{world.Url("/p5.html")});
}

// A key file in a folder vouches only for the URLs under that folder.
TEST_F(IndexNowTest, AKeyLocationInAFolderLimitsTheUrlsToThatFolder) {
  world.site.Page("/blog/key.txt", std::string(kKey), "text/plain");
  values.keyLocation = world.Url("/blog/key.txt");
  for (const char* path : {"/blog/a.html", "/p1.html", "/blogger.html", "/blog/sub/b.html"}) {
    world.state.pushList.AppendUnique(world.Url(path));
  }
  RunPhase();
  ASSERT_EQ(indexNow.UrlLists().size(), 1u);
  EXPECT_EQ(indexNow.UrlLists()[0], (Lines{world.Url("/blog/a.html"), world.Url("/blog/sub/b.html")}));
  const auto outcomes = world.events.TargetOutcomes();
  ASSERT_EQ(outcomes.size(), 4u);
  EXPECT_EQ(outcomes[0].url, world.Url("/p1.html"));
  EXPECT_EQ(TextToUtf8(outcomes[0].reason), "IndexNow：不在密钥文件所在目录/blog/下");
  EXPECT_EQ(outcomes[1].state, TargetState::Failed);
  EXPECT_EQ(IndexNowKeyFolder("https://h.example/key.txt"), "/");
  EXPECT_EQ(IndexNowKeyFolder("https://h.example:8443/a/b/key.txt?x=/y/"), "/a/b/");
}

TEST_F(IndexNowTest, NoReplyIsAskedOnceMoreThenFails) {
  test::LoopbackServer closed;
  ASSERT_TRUE(closed.Start());
  values.endpoint = closed.Url("/indexnow");
  closed.Stop();
  Gathered(1);
  RunPhase();
  const Lines lines = IndexNowLines(world.Log());
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "IndexNow：接口无应答，等待1秒后再次提交（停止任务即不再等待）");
  EXPECT_TRUE(lines[1].starts_with("IndexNow：提交1条，失败（IndexNow: 无应答（")) << lines[1];
  EXPECT_EQ(lines[2], "IndexNow：请求2次，成功0条，失败1条，今日已提交0条");
}

TEST_F(IndexNowTest, UrlsAcceptedTodayOrWithinTheSkipDaysAreNotSentAgain) {
  Gathered(4);
  std::vector<std::string> today{SuccessLogEntry(world.Url("/p1.html"))};
  SuccessLog log;
  ASSERT_TRUE(RecordDailyLogEntries(log, world.dir.path(), world.clock, kIndexNowTarget, today));
  // Yesterday's IndexNow log, and a URL Baidu took today: only the first counts for IndexNow.
  ASSERT_TRUE(WriteFileAtomically(SuccessLogPath(world.dir.path(), world.clock.Now() - 1, kIndexNowTarget),
                                  "\r\n>" + world.Url("/p2.html") + "<", 0644));
  RecordPushSuccess(world.state, world.clock, SuccessLogEntry(world.Url("/p3.html")));
  IndexNowPhase phase(world.state, world.ports, options, endPushes, abandoned, stopNow, wake);
  phase.Run(values, world.Url("/"), 1);
  EXPECT_EQ(indexNow.UrlLists(), (std::vector<Lines>{{world.Url("/p3.html"), world.Url("/p4.html")}}));
  EXPECT_EQ(States(), (std::vector<TargetState>{TargetState::AlreadySubmitted, TargetState::AlreadySubmitted,
                                               TargetState::Accepted, TargetState::Accepted}));
  EXPECT_EQ(IndexNowLines(world.Log()),
            (Lines{"IndexNow：2条URL已提交成功,无需重复提交", "IndexNow：提交2条，成功",
                   "IndexNow：请求1次，成功2条，失败0条，今日已提交2条"}));
}

TEST_F(IndexNowTest, ALogThatCannotBeWrittenStopsTheSubmissions) {
  Gathered(3);
  options.indexNowBatchLimit = 1;
  // A directory where today's IndexNow log would be.
  ASSERT_TRUE(std::filesystem::create_directory(SuccessLogPath(world.dir.path(), world.clock.Now(), kIndexNowTarget)));
  RunPhase();
  EXPECT_TRUE(recordFailed);
  EXPECT_EQ(indexNow.Submissions().size(), 1u);
  const Lines lines = IndexNowLines(world.Log());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].find("IndexNow已接收1条但未记录，提交已停止") != std::string::npos) << lines[0];
}

TEST(IndexNowSettings, KeysLocationsAndEndpointsAreCheckedBeforeTheStart) {
  const std::string site = "http://www.example.com/";
  struct Case {
    std::string key, location, endpoint;
    bool usable;
  };
  const std::vector<Case> cases{
      {"abcdefgh", "", "", true},
      {std::string(128, 'K'), "https://www.example.com/keys/k.txt", "https://www.bing.com/indexnow", true},
      {"abcdefg", "", "", false},
      {std::string(129, 'k'), "", "", false},
      {"abc_defgh", "", "", false},
      {"abcdefgh ", "", "", false},
      {"abcdefgh", "https://other.example.com/abcdefgh.txt", "", false},
      {"abcdefgh", "/abcdefgh.txt", "", false},
      {"abcdefgh", "", "ftp://api.indexnow.org/indexnow", false},
      {"abcdefgh", "", "https://user:pw@api.indexnow.org/indexnow", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key + " " + c.location + " " + c.endpoint);
    const IndexNowValues values{true, c.key, c.location, c.endpoint};
    EXPECT_EQ(!IndexNowSettingsProblem(values, site).has_value(), c.usable);
  }
  // Off, nothing is checked.
  EXPECT_FALSE(IndexNowSettingsProblem(IndexNowValues{false, "bad", "", ""}, site).has_value());
  EXPECT_EQ(IndexNowKeyLocation(IndexNowValues{true, "abcdefgh", "", ""}, "https://www.example.com:8443/blog/"),
            "https://www.example.com:8443/abcdefgh.txt");
  EXPECT_EQ(IndexNowEndpoint(IndexNowValues{}), "https://api.indexnow.org/indexnow");
}

TEST(IndexNowRetryAfter, SecondsOrAnHttpDate) {
  const long long now = 784111777;  // Sun, 06 Nov 1994 08:49:37 GMT
  EXPECT_EQ(RetryAfterSeconds("1", now), 1);
  EXPECT_EQ(RetryAfterSeconds(" 120 ", now), 120);
  EXPECT_EQ(RetryAfterSeconds("Sun, 06 Nov 1994 08:50:07 GMT", now), 30);
  EXPECT_EQ(RetryAfterSeconds("Sun, 06 Nov 1994 08:00:00 GMT", now), 0);
  // Too large to hold is longer than any wait, not "no Retry-After".
  EXPECT_EQ(RetryAfterSeconds("99999999999999999999", now), std::numeric_limits<long long>::max());
  for (const char* unusable : {"", "-5", "-99999999999999999999", "soon", "1.5", "Sun, 06 Nov 1994"}) {
    EXPECT_FALSE(RetryAfterSeconds(unusable, now).has_value()) << unusable;
  }
}

// Whole tasks: Baidu's pushes as they always were, IndexNow after them.
class IndexNowTaskTest : public IndexNowTest {
 protected:
  void SetUp() override {
    IndexNowTest::SetUp();
    std::string home;
    for (int i = 1; i <= 4; ++i) {
      const std::string path = "/p" + std::to_string(i) + ".html";
      home += "<a href=\"" + path + "\">x</a>\n";
      world.site.Page(path, "<p>x</p>");
    }
    world.site.Page("/", home);
    world.settings.depth = 0;
    world.settings.indexNow = values;
  }
  void RunTask() {
    CrawlTask task(world.state, world.ports, options);
    EXPECT_FALSE(task.Start(world.settings).has_value());
    task.Wait();
  }
};

TEST_F(IndexNowTaskTest, BothTargetsOnceAndASecondRunTheSameDaySendsNothingToIndexNow) {
  RunTask();
  const std::size_t pushed = world.push.PushedUrls().size();
  EXPECT_EQ(pushed, 4u);
  ASSERT_EQ(indexNow.UrlLists().size(), 1u);
  EXPECT_EQ(indexNow.UrlLists()[0].size(), pushed);
  const std::string baiduLog = DailyLog({});

  const std::size_t firstRunLines = world.Log().size();
  RunTask();
  EXPECT_EQ(indexNow.Submissions().size(), 1u);
  EXPECT_EQ(world.push.PushedUrls().size(), pushed);  // Baidu: "pushed today" as always
  EXPECT_EQ(DailyLog({}), baiduLog);
  const Lines log = world.Log();
  EXPECT_EQ(IndexNowLines(Lines(log.begin() + static_cast<std::ptrdiff_t>(firstRunLines), log.end())),
            (Lines{"IndexNow：4条URL已提交成功,无需重复提交", "IndexNow：没有需要提交的URL"}));
}

TEST_F(IndexNowTaskTest, OffSendsNothingAndWritesNoSecondLog) {
  world.settings.indexNow.enabled = false;
  RunTask();
  EXPECT_EQ(world.push.PushedUrls().size(), 4u);
  EXPECT_TRUE(indexNow.Submissions().empty());
  EXPECT_EQ(world.site.Requests("/" + std::string(kKey) + ".txt"), 0);
  EXPECT_TRUE(IndexNowLines(world.Log()).empty());
  EXPECT_FALSE(std::filesystem::exists(SuccessLogPath(world.dir.path(), world.clock.Now(), kIndexNowTarget)));
}

TEST_F(IndexNowTaskTest, AnInvalidKeyRefusesTheStart) {
  world.settings.indexNow.key = "short";
  CrawlTask task(world.state, world.ports, options);
  const auto refusal = task.Start(world.settings);
  ASSERT_TRUE(refusal.has_value());
  EXPECT_EQ(TextToUtf8(refusal->message), "IndexNow密钥无效：须为8到128个字符，只能包含字母a-z、A-Z、数字0-9和“-”！");
  EXPECT_TRUE(world.push.PushedUrls().empty());
}

}  // namespace
}  // namespace qc
