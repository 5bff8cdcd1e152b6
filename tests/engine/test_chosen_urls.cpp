// The history's re-push: a task over chosen URLs pushes them through the
// push phase, without a crawl, and records them in today's daily log.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "app/success_log.h"
#include "engine/chosen_urls.h"
#include "engine/crawl_task.h"
#include "support/engine_world.h"
#include "support/loopback_socket_server.h"

namespace qc {
namespace {

using namespace std::chrono_literals;

// The chosen URLs /u1.html .. /u<count>.html of the world's site.
std::vector<std::string> ChosenUrls(const test::EngineWorld& world, int count) {
  std::vector<std::string> urls;
  for (int n = 1; n <= count; ++n) urls.push_back(world.Url("/u" + std::to_string(n) + ".html"));
  return urls;
}

std::string SuccessLogOf(const std::vector<std::string>& urls) {
  std::string log;
  for (const std::string& url : urls) log += "\r\n>" + url + "<";
  return log;
}

// The outcomes' states in order, as the report names them.
std::vector<std::string> States(test::EngineWorld& world) {
  std::vector<std::string> states;
  for (const PushOutcome& outcome : world.events.Outcomes()) states.emplace_back(PushStateName(outcome.state));
  return states;
}

TEST(ChosenUrls, OnlyTheSitesUrlsEachOnce) {
  std::vector<Text> leftOut;
  const std::vector<Text> kept = ChosenUrlsOfSite(
      "https://a.example/",
      {"https://a.example/1", "https://A.example/2", "https://a.example/1", "http://a.example/3",
       "https://b.example/4", "https://user@a.example/5", "not a url", "https://a.example:444/6"},
      [&](const Text& url) { leftOut.push_back(url); });
  EXPECT_EQ(kept, (std::vector<Text>{"https://a.example/1", "https://A.example/2"}));
  EXPECT_EQ(leftOut, (std::vector<Text>{"http://a.example/3", "https://b.example/4", "https://user@a.example/5",
                                        "not a url", "https://a.example:444/6"}));
}

TEST(ChosenUrls, RepushOfTwoUrlsMakesTwoPushesAndTwoNewEntries) {
  test::EngineWorld world;
  // Links a crawl would follow: a re-push must not.
  world.site.Page("/", "<a href=\"/old/1.html\">1</a><a href=\"/other.html\">o</a>");
  world.site.Page("/other.html", "other");
  const std::string first = world.Url("/old/1.html");
  const std::string second = world.Url("/old/2.html");
  ASSERT_TRUE(test::WriteFileBytes(SuccessLogPath(world.dir.path(), world.clock.Now() - 3),
                                   "\r\n>" + first + "<\r\n>" + second + "<"));
  LoadTodaySuccessLog(world.state, world.clock);
  world.settings.urlsToPush = {first, "https://elsewhere.example/x", second};
  CrawlTask task(world.state, world.ports, TaskOptions{5000, 5});
  const auto refusal = task.Start(world.settings);
  ASSERT_FALSE(refusal.has_value()) << TextToUtf8(refusal->message);
  task.Wait();

  // No crawl: the pages were not fetched, only the home page by the start check.
  EXPECT_EQ(world.push.PushedUrls(), (std::vector<std::string>{first, second}));
  EXPECT_EQ(world.site.Requests("/old/1.html") + world.site.Requests("/other.html"), 0);
  EXPECT_EQ(test::ReadFileBytes(SuccessLogPath(world.dir.path(), world.clock.Now())),
            "\r\n>" + first + "<\r\n>" + second + "<");
  const auto log = world.Log();
  EXPECT_EQ(test::LinesStartingWith(log, "不是本站的URL").size(), 1u);
  EXPECT_EQ(test::LinesStartingWith(log, "重新推送所选URL：2个").size(), 1u);

  // Pushed today already: a second re-push sends nothing.
  ASSERT_FALSE(task.Start(world.settings).has_value());
  task.Wait();
  EXPECT_EQ(world.push.PushedUrls().size(), 2u);
}

// The quota holds for a re-push as for a crawl: 10 chosen, quota 3, two of
// them pushed today. Those two are told so at their turn and use none of the
// quota; three pushes go out, the rest is not taken.
TEST(ChosenUrls, RepushKeepsToTheQuotaAndSkipsWhatTodayPushed) {
  test::EngineWorld world;
  world.site.Page("/", "home");
  const std::vector<std::string> urls = ChosenUrls(world, 10);
  const std::string today = SuccessLogOf({urls[1], urls[3]});
  ASSERT_TRUE(test::WriteFileBytes(SuccessLogPath(world.dir.path(), world.clock.Now()), today));
  world.settings.urlsToPush.assign(urls.begin(), urls.end());
  world.settings.quota = 3;
  world.state.quota.store(3);
  CrawlTask task(world.state, world.ports, TaskOptions{5000, 5});
  ASSERT_FALSE(task.Start(world.settings).has_value());
  task.Wait();

  EXPECT_EQ(world.push.PushedUrls(), (std::vector<std::string>{urls[0], urls[2], urls[4]}));
  EXPECT_EQ(States(world), (std::vector<std::string>{"pushed", "already_pushed", "pushed", "already_pushed", "pushed"}));
  EXPECT_EQ(test::ReadFileBytes(SuccessLogPath(world.dir.path(), world.clock.Now())),
            today + SuccessLogOf({urls[0], urls[2], urls[4]}));
  const auto log = world.Log();
  EXPECT_EQ(test::LinesStartingWith(log, "已达推送配额（3个），其余5个所选URL未推送").size(), 1u);
}

// A push interface that takes the request and never answers: the push is
// given up at its time-out (1 s here), the phase ends there with one line
// saying why, and the other URLs count as not sent; nothing is recorded.
TEST(ChosenUrls, AnInterfaceThatStopsAnsweringEndsThePhaseAtTheTimeOut) {
  for (const bool batch : {false, true}) {
    SCOPED_TRACE(batch ? "batch" : "one by one");
    test::EngineWorld world;
    world.site.Page("/", "home");
    std::atomic<int> requests{0};
    test::LoopbackSocketServer silent([&](test::LoopbackConnection& connection) {
      if (connection.ReadRequest().empty()) return;
      ++requests;
      connection.WaitForStop(60s);
    });
    ASSERT_TRUE(silent.Start());
    world.state.endpoints.pushApi = silent.BaseUrl();
    const std::vector<std::string> urls = ChosenUrls(world, 4);
    world.settings.urlsToPush.assign(urls.begin(), urls.end());
    world.settings.batch = batch;
    TaskOptions options{5000, 1};
    options.batchLimit = 2;
    CrawlTask task(world.state, world.ports, options);
    ASSERT_FALSE(task.Start(world.settings).has_value());
    task.Wait();

    EXPECT_EQ(requests.load(), 1);
    // A batch's URLs share its request's fate.
    const std::size_t sent = batch ? 2 : 1;
    std::vector<std::string> expected(sent, "failed");
    expected.resize(4, "not_sent");
    EXPECT_EQ(States(world), expected);
    EXPECT_EQ(TextToUtf8(world.events.Outcomes().back().reason), "推送已停止，未发送");
    const auto log = world.Log();
    EXPECT_EQ(test::LinesStartingWith(log, "原因：the request timed out").size(), sent);
    EXPECT_EQ(test::LinesStartingWith(log, "推送已停止：推送接口1秒内没有回复（请求超时）").size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(SuccessLogPath(world.dir.path(), world.clock.Now())));
  }
}

// Holds the replies of the push interface until released.
class HeldReplies {
 public:
  void Hold() {
    std::unique_lock lock(mutex_);
    ++held_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return released_; });
  }
  void AwaitHeld() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return held_ > 0; });
  }
  void Release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int held_ = 0;
  bool released_ = false;
};

// The user's stop while the second push (or the first batch) waits for its
// reply: that push is finished and recorded, nothing more is sent, the rest
// is announced as not sent with one line, and no further target follows.
TEST(ChosenUrls, StoppingThePushPhaseKeepsThePushInHand) {
  for (const bool batch : {false, true}) {
    SCOPED_TRACE(batch ? "batch" : "one by one");
    test::EngineWorld world;
    world.site.Page("/", "home");
    const std::vector<std::string> urls = ChosenUrls(world, 5);
    world.settings.urlsToPush.assign(urls.begin(), urls.end());
    world.settings.batch = batch;
    HeldReplies held;
    std::atomic<int> pushes{0};
    world.push.SetReplies([&](const test::FakePushApi::Push& push) {
      if (pushes.fetch_add(1) == (batch ? 0 : 1)) held.Hold();
      const auto count = std::count(push.body.begin(), push.body.end(), '\n') + 1;
      return test::FakePushApi::Reply{R"({"remain":90,"success":)" + std::to_string(count) + "}"};
    });
    TaskOptions options{5000, 5};
    options.batchLimit = 2;
    CrawlTask task(world.state, world.ports, options);
    ASSERT_FALSE(task.Start(world.settings).has_value());
    held.AwaitHeld();
    EXPECT_EQ(task.State(), TaskState::Pushing);
    task.StopPushing();
    held.Release();
    task.Wait();

    const std::vector<std::string> pushed{urls[0], urls[1]};
    EXPECT_EQ(world.push.Pushes().size(), batch ? 1u : 2u);
    EXPECT_EQ(test::ReadFileBytes(SuccessLogPath(world.dir.path(), world.clock.Now())), SuccessLogOf(pushed));
    EXPECT_EQ(States(world), (std::vector<std::string>{"pushed", "pushed", "not_sent", "not_sent", "not_sent"}));
    EXPECT_EQ(test::LinesStartingWith(world.Log(), "推送已停止（手动停止），其余3个URL未发送").size(), 1u);
    EXPECT_EQ(world.events.Counters().succeeded, 2u);
  }
}

// Several pushes at a time: those already sent when the user stops keep
// their turn and count as pushed, so the outcomes, the counters, the daily
// log and what the interface received agree; only the URLs never sent
// count as not sent.
TEST(ChosenUrls, StoppingKeepsTheTurnsOfThePushesAlreadySent) {
  test::EngineWorld world;
  world.site.Page("/", "home");
  const std::vector<std::string> urls = ChosenUrls(world, 8);
  world.settings.urlsToPush.assign(urls.begin(), urls.end());
  HeldReplies held;
  std::atomic<int> pushes{0};
  world.push.SetReplies([&](const test::FakePushApi::Push&) {
    if (pushes.fetch_add(1) == 1) held.Hold();
    return test::FakePushApi::Reply{R"({"remain":90,"success":1})"};
  });
  TaskOptions options{5000, 5};
  options.parallelPushes = 3;
  CrawlTask task(world.state, world.ports, options);
  ASSERT_FALSE(task.Start(world.settings).has_value());
  held.AwaitHeld();
  task.StopPushing();
  held.Release();
  task.Wait();

  const std::size_t received = world.push.Pushes().size();
  ASSERT_GE(received, 2u);
  ASSERT_LT(received, urls.size());
  std::vector<std::string> states(received, "pushed");
  states.resize(urls.size(), "not_sent");
  EXPECT_EQ(States(world), states);
  EXPECT_EQ(test::ReadFileBytes(SuccessLogPath(world.dir.path(), world.clock.Now())),
            SuccessLogOf({urls.begin(), urls.begin() + static_cast<std::ptrdiff_t>(received)}));
  EXPECT_EQ(world.events.Counters().succeeded, received);
}

}  // namespace
}  // namespace qc
