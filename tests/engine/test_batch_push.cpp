// Batch pushing and the reasons of failed pushes: PushBatch against a
// scripted sender, and the whole push phase in batches against the fake
// push interface.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/success_log.h"
#include "engine/batch_push.h"
#include "engine/crawl_task.h"
#include "engine/push_client.h"
#include "support/engine_world.h"

namespace qc {
namespace {

using Lines = std::vector<std::string>;
using Reply = test::FakePushApi::Reply;

// Produces a PushResult by sending to a loopback fake interface that answers with the given body
// and status, so the reply is read through the real PushUrls path. Each call starts its own
// server, which is destroyed when the function returns.
PushResult Json(const std::string& body, int status = 200) {
  // The reply as PushUrls reads it, through a loopback interface.
  test::FakePushApi api;
  api.SetReplies([&](const test::FakePushApi::Push&) { return Reply{body, "application/json", status}; });
  EXPECT_TRUE(api.Start());
  return PushUrls(api.BaseUrl(), "http://s.example/", "t0k-9f2", "x");
}

TEST(PushBatch, ListedUrlsFailAndTheOthersSucceedWhenTheCountMatches) {
  const std::vector<Text> urls{"http://s/1", "http://s/2", "http://s/3", "http://s/4"};
  std::vector<std::string> sent;
  // success is 2, which equals the four URLs minus the two listed ones. So the lists are trusted:
  // only the listed URLs fail, each with its list's name as the reason and with kind Rejected.
  const PushResult reply =
      Json(R"({"remain":96,"success":2,"not_same_site":["http://s/2"],"not_valid":["http://s/4"]})");
  bool overQuota = false;
  const auto verdicts = PushBatch(
      urls, [&](std::string_view body) { sent.emplace_back(body); return reply; }, "t0k-9f2", overQuota);
  // The whole batch goes out as one body, with the URLs joined by newlines.
  EXPECT_EQ(sent, (std::vector<std::string>{"http://s/1\nhttp://s/2\nhttp://s/3\nhttp://s/4"}));
  ASSERT_EQ(verdicts.size(), 4u);
  EXPECT_EQ(verdicts[0].state, PushState::Pushed);
  EXPECT_EQ(verdicts[1].state, PushState::Failed);
  EXPECT_EQ(verdicts[1].reason, "not_same_site");
  EXPECT_EQ(verdicts[2].state, PushState::Pushed);
  EXPECT_EQ(verdicts[3].reason, "not_valid");
  EXPECT_EQ(verdicts[3].kind, FailureKind::Rejected);
  // remain is copied onto each verdict as text.
  EXPECT_EQ(verdicts[0].remain, "96");
  EXPECT_FALSE(overQuota);
}

// With success 2 for three URLs and no lists, one failure cannot be placed. PushBatch then resends
// each URL alone, making four sends in all, and the URL answered with success 0 fails with the
// reason "success=0".
TEST(PushBatch, ACountThatDoesNotMatchIsCheckedOneUrlAtATime) {
  const std::vector<Text> urls{"http://s/1", "http://s/2", "http://s/3"};
  const PushResult batchReply = Json(R"({"remain":10,"success":2})");
  const PushResult yes = Json(R"({"remain":9,"success":1})");
  const PushResult no = Json(R"({"remain":9,"success":0})");
  std::vector<std::string> sent;
  bool overQuota = false;
  const auto verdicts = PushBatch(
      urls,
      [&](std::string_view body) {
        sent.emplace_back(body);
        // The first send is the batch; every later call carries a single URL.
        if (sent.size() == 1) return batchReply;
        return body == "http://s/2" ? no : yes;
      },
      "t0k-9f2", overQuota);
  EXPECT_EQ(sent, (std::vector<std::string>{"http://s/1\nhttp://s/2\nhttp://s/3", "http://s/1", "http://s/2",
                                            "http://s/3"}));
  EXPECT_EQ(verdicts[0].state, PushState::Pushed);
  EXPECT_EQ(verdicts[1].state, PushState::Failed);
  EXPECT_EQ(verdicts[1].reason, "success=0");
  EXPECT_EQ(verdicts[2].state, PushState::Pushed);
}

TEST(PushBatch, ErrorRepliesFailTheWholeBatchWithTheirReason) {
  struct Case {
    std::string body;
    int status;
    std::string reason;
    FailureKind kind;
  };
  // Each error reply is sent only once and fails both URLs with the same reason and kind. Only
  // "over quota" sets overQuota. A non-JSON 503 is reported by its HTTP status alone; a non-JSON
  // 200 is a BadReply.
  const std::vector<Case> cases{
      {R"({"error":400,"message":"over quota"})", 400, "over quota", FailureKind::OverQuota},
      {R"({"error":400,"message":"site error"})", 400, "site error", FailureKind::TokenOrSite},
      {R"({"error":401,"message":"token is not valid"})", 401, "token is not valid", FailureKind::TokenOrSite},
      {R"({"error":400,"message":"only 2000 urls are allowed once"})", 400, "only 2000 urls are allowed once",
       FailureKind::Refused},
      {"<html>busy</html>", 503, "HTTP 503", FailureKind::HttpStatus},
      {"<html>ok?</html>", 200, "HTTP 200，回复不是推送接口的JSON", FailureKind::BadReply},
  };
  for (const Case& c : cases) {
    const PushResult reply = Json(c.body, c.status);
    bool overQuota = false;
    int sends = 0;
    const auto verdicts = PushBatch(
        {"http://s/1", "http://s/2"}, [&](std::string_view) { ++sends; return reply; }, "t0k-9f2", overQuota);
    EXPECT_EQ(sends, 1) << c.body;
    ASSERT_EQ(verdicts.size(), 2u);
    for (const UrlVerdict& verdict : verdicts) {
      EXPECT_EQ(verdict.state, PushState::Failed) << c.body;
      EXPECT_EQ(TextToUtf8(verdict.reason), c.reason) << c.body;
      EXPECT_EQ(verdict.kind, c.kind) << c.body;
    }
    EXPECT_EQ(overQuota, c.kind == FailureKind::OverQuota) << c.body;
  }
}

// The token is cut out wherever it stands, whatever its letters: a token
// that is a common word takes that word with it.
TEST(PushReason, TheTokenIsCutOutWhereverItStands) {
  struct Case {
    const char* text;
    const char* token;
    const char* expected;
  };
  // Matching is on plain substrings, not whole words, so "over" also takes part of "overall". The
  // percent-encoded token is cut too, in either hex letter case. An empty token leaves the text
  // unchanged.
  const Case cases[] = {
      {"over quota", "over", "*** quota"},
      {"token is not valid", "valid", "token is not ***"},
      {"bad request: overall", "over", "bad request: ***all"},
      {"http://api/urls?site=x&token=over&x=1", "over", "http://api/urls?site=x&token=***&x=1"},
      {"token \"over\" refused (over)", "over", "token \"***\" refused (***)"},
      {"over", "over", "***"},
      {"token=a%2Bb rejected", "a+b", "token=*** rejected"},
      {"token=a%2bb rejected", "a+b", "token=*** rejected"},
      {"secret-token-123 is not valid", "secret-token-123", "*** is not valid"},
      {"bad token Ab12Cd34 given", "Ab12Cd34", "bad token *** given"},
      {"over quota", "", "over quota"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WithoutToken(c.text, c.token), c.expected) << c.text << " / " << c.token;
  }
}

TEST(PushReason, NetworkErrorsNameTheirCauseWithoutTheToken) {
  PushResult result;
  // The token appears twice: percent-encoded in the URL and plain in the parentheses. Both forms
  // are replaced.
  result.error = "Could not connect to http://api/urls?site=x&token=s%26cret (s&cret)";
  EXPECT_EQ(FailureReason(result, "s&cret"), "Could not connect to http://api/urls?site=x&token=*** (***)");
  EXPECT_EQ(FailureKindOf(result), FailureKind::Network);
  result.error.clear();
  // With no error text and no message, the reason is a fixed "no reply" text.
  EXPECT_EQ(TextToUtf8(FailureReason(result, "s&cret")), "没有回复");
  // A real refused connection, through the push client.
  const PushResult refused = PushUrls("http://127.0.0.1:1", "http://s/", "secret-token-123", "http://s/1");
  const Text reason = FailureReason(refused, "secret-token-123");
  EXPECT_FALSE(reason.empty());
  EXPECT_EQ(reason.find("secret-token"), Text::npos);
  // A message of pages: one line, cut.
  PushResult chatty;
  chatty.status = 400;
  // A 5000-character message after a line break comes back as one line of 203 characters: the line
  // break is dropped and the text is cut.
  chatty.message = "line\n" + std::string(5000, 'x');
  const Text cut = FailureReason(chatty, "t0k-9f2");
  EXPECT_EQ(cut.size(), 203u);
  EXPECT_EQ(cut.find('\n'), Text::npos);
}

class BatchTaskTest : public ::testing::Test {
 protected:
  // Five pages are linked from the home page. With depth 0 and batch mode on, those five are what
  // the push phase sends.
  void SetUp() override {
    std::string home;
    for (int i = 1; i <= 5; ++i) {
      const std::string path = "/p" + std::to_string(i) + ".html";
      home += "<a href=\"" + path + "\">x</a>\n";
      world.site.Page(path, "<p>x</p>");
    }
    world.site.Page("/", home);
    world.settings.batch = true;
    world.settings.depth = 0;
  }
  void RunTask() {
    EXPECT_FALSE(task.Start(world.settings).has_value());
    task.Wait();
  }
  // The push phase's lines.
  Lines PushLines() {
    Lines lines;
    for (const std::string& line : world.Log()) {
      if (line.starts_with("开始推送") || line.starts_with("推送【") || line.starts_with("原因") ||
          line.starts_with("【")) {
        lines.push_back(line);
      }
    }
    return lines;
  }
  std::string U(int i) { return world.Url("/p" + std::to_string(i) + ".html"); }

  test::EngineWorld world;
  // batchLimit 2 splits the URLs into batches of at most two.
  CrawlTask task{world.state, world.ports, TaskOptions{.requestTimeoutMs = 5000, .pushTimeoutSeconds = 5, .batchLimit = 2}};
};

TEST_F(BatchTaskTest, BatchesKeepTheLinesCountersAndLogOfSinglePushes) {
  // U(2) is recorded in today's log beforehand, so it is left out of the batches. It still gets
  // its own lines and counts toward the progress.
  RecordPushSuccess(world.state, world.clock, ">" + U(2) + "<");  // pushed earlier today
  world.push.SetReplies([](const test::FakePushApi::Push& push) {
    // The count of URLs is the number of newlines plus one, and all of them are reported as
    // successes, so the count always matches.
    const auto count = std::count(push.body.begin(), push.body.end(), '\n') + 1;
    return Reply{R"({"remain":100,"success":)" + std::to_string(count) + "}"};
  });
  RunTask();
  // Batches of two, the URL pushed today left out of its batch.
  EXPECT_EQ(world.push.PushedUrls(), (std::vector<std::string>{U(1) + "\n" + U(3), U(4) + "\n" + U(5)}));
  EXPECT_EQ(world.push.Pushes()[0].contentType, "text/plain");
  // Every URL gets the same start line and result line as in single pushing, in link order. U(2)
  // is reported as failed with the "pushed today" reason.
  EXPECT_EQ(PushLines(), (Lines{"开始推送【" + U(1) + "】", "推送【" + U(1) + "】成功", "开始推送【" + U(2) + "】",
                                "【" + U(2) + "】今日已推送成功,无需重复提交", "推送【" + U(2) + "】失败",
                                "原因：今日已推送成功", "开始推送【" + U(3) + "】", "推送【" + U(3) + "】成功",
                                "开始推送【" + U(4) + "】", "推送【" + U(4) + "】成功", "开始推送【" + U(5) + "】",
                                "推送【" + U(5) + "】成功"}));
  EXPECT_EQ(world.Progress(), "提交URL进度：5/5");
  EXPECT_EQ(world.Success(), "推送成功条数：4");
  EXPECT_EQ(world.Remain(), "所剩配额数量：100");
  // The earlier record comes first, then the batch successes in order, each one preceded by CRLF.
  EXPECT_EQ(test::ReadFileBytes(world.dir.File("2026-03-07推送成功日志.txt")),
            "\r\n>" + U(2) + "<\r\n>" + U(1) + "<\r\n>" + U(3) + "<\r\n>" + U(4) + "<\r\n>" + U(5) + "<");
  const auto outcomes = world.events.Outcomes();
  ASSERT_EQ(outcomes.size(), 5u);
  EXPECT_EQ(outcomes[1].state, PushState::AlreadyPushed);
  EXPECT_EQ(outcomes[0].level, 1);
}

TEST_F(BatchTaskTest, OverQuotaStopsFurtherBatches) {
  world.push.SetReplies([](const test::FakePushApi::Push&) {
    return Reply{R"({"error":400,"message":"over quota"})", "application/json", 400};
  });
  RunTask();
  // The first batch's over-quota reply fails its two URLs and sets overQuota, so no further batch
  // is sent.
  EXPECT_EQ(world.push.PushedUrls().size(), 1u);  // the first batch only
  // The three URLs that were never sent also get the over-quota reason, so all five have one
  // reason line each and count as submitted.
  EXPECT_EQ(test::LinesStartingWith(world.Log(), "原因：").size(), 5u);
  EXPECT_EQ(test::LinesStartingWith(world.Log(), "原因：over quota").size(), 5u);
  EXPECT_EQ(world.Success(), "推送成功条数：0");
  EXPECT_EQ(world.Submitted(), "推送条数：5");
  const auto outcomes = world.events.Outcomes();
  ASSERT_EQ(outcomes.size(), 5u);
  EXPECT_EQ(outcomes[4].state, PushState::NotSent);
}

TEST_F(BatchTaskTest, ASuccessThatCannotBeRecordedStopsThePhase) {
  const std::string logPath = SuccessLogPath(world.dir.path(), world.clock.Now());
  // The handler turns the day's log path into a directory once pushing has begun, so the check at
  // start passes and the first append fails. The ignored error_code lets later calls find the
  // directory already there.
  world.push.SetReplies([&logPath](const test::FakePushApi::Push& push) {
    // The day's file cannot be written once the task pushes (one that
    // cannot be read at the start refuses the start).
    std::error_code ignored;
    std::filesystem::create_directory(logPath, ignored);
    const auto count = std::count(push.body.begin(), push.body.end(), '\n') + 1;
    return Reply{R"({"remain":100,"success":)" + std::to_string(count) + "}"};
  });
  RunTask();
  EXPECT_EQ(world.push.PushedUrls().size(), 1u);  // no second batch
  // Both URLs of the batch are named, the first with the end of the phase.
  Lines named;
  for (int i = 1; i <= 2; ++i) {
    // Only the first URL's line also says that the push phase stopped.
    named.push_back("推送成功日志【" + logPath + "】写入失败：Is a directory；【" + U(i) +
                    (i == 1 ? "】已推送成功但未记录，推送已停止" : "】已推送成功但未记录"));
  }
  EXPECT_EQ(test::LinesStartingWith(world.Log(), "推送成功日志【"), named);
  const auto outcomes = world.events.Outcomes();
  ASSERT_EQ(outcomes.size(), 2u);
  for (const PushOutcome& outcome : outcomes) {
    EXPECT_EQ(outcome.state, PushState::Unrecorded);
    // The reason carries the system's error text from the failed write.
    EXPECT_EQ(TextToUtf8(outcome.reason), "已推送成功但未记录：Is a directory");
  }
  // The task reports that successes were pushed but not recorded.
  EXPECT_TRUE(task.LostRecords());
}

}  // namespace
}  // namespace qc
