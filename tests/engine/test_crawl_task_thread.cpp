// The task on its worker while the window thread asks to stop, ticks the
// timers and asks for the quota: the cross-thread paths, also under
// ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/activity_log.h"
#include "app/profile_file.h"
#include "app/settings.h"
#include "engine/crawl_task.h"
#include "engine/main_controller.h"
#include "support/engine_world.h"
#include "support/loopback_socket_server.h"

namespace qc {
namespace {

using Lines = std::vector<std::string>;

// The start button while crawling, as a front end handles it: the stop
// question, and the stop when the answer is Yes.
void ClickStop(CrawlTask& task, Prompter& prompter) {
  if (task.State() != TaskState::Crawling) return;
  if (prompter.AskYesNo(task.StopQuestion(), {})) task.RequestStop();
}

class CrawlTaskThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    world.site.Page("/", "<a href=\"/a.html\">a</a>\n<a href=\"/b.html\">b</a>\n");
    world.site.Page("/a.html", "<a href=\"/a1.html\">1</a>\n<a href=\"/a2.html\">2</a>\n");
    world.site.Page("/b.html", "<a href=\"/b1.html\">1</a>\n");
    for (const char* leaf : {"/a1.html", "/a2.html", "/b1.html"}) world.site.Page(leaf, "<p>leaf</p>\n");
    world.settings.depth = 2;
  }

  void StartTask() {
    const auto refusal = task.Start(world.settings);
    ASSERT_FALSE(refusal) << TextToUtf8(refusal->message);
  }

  // Clicks the start button from the server's thread, standing in for the
  // window thread, the first time the crawler asks for /a1.html; then
  // holds that request for `stall`.
  void ClickWhileCheckingA1(bool answer, std::chrono::milliseconds stall = {}) {
    world.site.OnRequest([this, answer, stall](const std::string& path) {
      if (path != "/a1.html" || clicked_.exchange(true)) return;
      world.prompter.QueueAnswer(answer);
      ClickStop(task, world.prompter);
      clickedAt_ = std::chrono::steady_clock::now().time_since_epoch().count();
      std::this_thread::sleep_for(stall);
    });
  }

  std::atomic<bool> clicked_{false};
  std::atomic<long long> clickedAt_{0};
  test::EngineWorld world;
  CrawlTask task{world.state, world.ports, TaskOptions{5000, 5}};
};

// The stop takes effect at once, even while the site holds a request.
TEST_F(CrawlTaskThreadTest, ConfirmedStopEndsTheCrawlAndPushesWhatWasGathered) {
  ClickWhileCheckingA1(true, std::chrono::seconds(3));
  StartTask();
  task.Wait();
  const auto ended = std::chrono::steady_clock::now().time_since_epoch().count();
  EXPECT_LT(std::chrono::steady_clock::duration(ended - clickedAt_.load()), std::chrono::seconds(1));

  const auto shown = world.prompter.ShownBoxes();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_TRUE(shown[0].question);
  EXPECT_EQ(TextToUtf8(shown[0].text), "是否停止采集开始推送URL？\r\n当前采集数量【2】");
  // /a1.html was being checked when the stop came: that check is given up;
  // /a2.html and everything deeper is not reached.
  EXPECT_EQ(world.push.PushedUrls(), (std::vector<std::string>{world.Url("/a.html"), world.Url("/b.html")}));
  EXPECT_EQ(test::LinesStartingWith(world.Log(), "开始深度抓取URL").size(), 1u);
  EXPECT_EQ(world.site.Requests("/b1.html"), 0);
}

TEST_F(CrawlTaskThreadTest, AnsweringNoLeavesTheCrawlRunning) {
  ClickWhileCheckingA1(false);
  StartTask();
  task.Wait();
  EXPECT_EQ(world.prompter.ShownBoxes().size(), 1u);
  EXPECT_EQ(world.push.PushedUrls().size(), 5u);
}

// The window's quota box and quota button act on the window thread while
// the task runs: the quota set live and the quota request (which sets the
// quota and saves it, and leaves the running crawl's site alone). The crawl
// stops at the quota by itself: the window polls nothing.
TEST_F(CrawlTaskThreadTest, TheQuotaBoxAndButtonActBesideTheTask) {
  test::AddTreeSite(world.site, 200, 4);
  const std::string config = ConfigFilePath(world.dir.path());
  ASSERT_TRUE(WriteProfileString(config, "Endpoints", "PushApi", world.push.BaseUrl()));
  ASSERT_TRUE(WriteProfileString(config, "Endpoints", "Search", world.search.BaseUrl()));
  // The quota request pushes the site's own address; the interface says 30.
  const std::string home = world.Url("/");
  world.push.SetReplies([home](const test::FakePushApi::Push& push) {
    return test::FakePushApi::Reply{push.body == home ? R"({"remain":30,"success":1})" : R"({"remain":2000,"success":1})"};
  });
  MainController controller(world.dir.path(), world.ports, TaskOptions{5000, 5});
  ASSERT_TRUE(controller.OnWindowCreated());
  world.settings.depth = 5;
  world.settings.quota = 30;

  // The start and the quota request are one at a time, as the window runs them.
  const auto refusal = controller.Start(world.settings);
  ASSERT_FALSE(refusal) << TextToUtf8(refusal->message);
  std::atomic<bool> done{false};
  std::thread windowThread([&] {
    for (int i = 0; !done.load(); ++i) {
      controller.SetQuota("30");
      if (i % 10 == 0) {
        EXPECT_EQ(controller.FetchQuota(world.settings.site, world.settings.token).remain, "30");
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  controller.WaitForTask();
  done = true;
  windowThread.join();

  std::size_t pushed = 0;
  for (const std::string& url : world.push.PushedUrls()) pushed += url != home;
  EXPECT_GE(pushed, 30u);
  EXPECT_LT(pushed, 199u);  // the quota ended the crawl early
  EXPECT_EQ(controller.state().stopRequested.load(), 1);
  EXPECT_EQ(ReadProfileString(config, "Api", "remain"), "30");
  // The crawl count, as the events told it, is the task's.
  EXPECT_GT(world.events.Counters().listed, 0u);
}

TEST_F(CrawlTaskThreadTest, TheBatchBoxClickedWhileTheTaskRuns) {
  // The window thread switches batch pushing on and off throughout; the push
  // phase takes the setting as it finds it, and every URL is accounted for
  // either way (the fake's "success":1 for a batch of five sends the batch
  // again one URL at a time).
  std::atomic<bool> done{false};
  std::thread windowThread([&] {
    for (int i = 0; !done.load(); ++i) {
      SaveBatchPush(world.state, world.ports, i % 2 == 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  StartTask();
  task.Wait();
  done = true;
  windowThread.join();
  EXPECT_EQ(world.Success(), "推送成功条数：5");
  EXPECT_EQ(world.events.Outcomes().size(), 5u);
}

TEST_F(CrawlTaskThreadTest, ClosingDuringATaskEndsPromptly) {
  test::AddTreeSite(world.site, 400, 4);
  world.settings.depth = 5;
  auto closing = std::make_unique<CrawlTask>(world.state, world.ports, TaskOptions{5000, 5});
  ASSERT_FALSE(closing->Start(world.settings));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const auto start = std::chrono::steady_clock::now();
  closing.reset();  // abandons the task and joins its thread
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_LT(world.push.PushedUrls().size(), 3u);
}

// Closing the window while a push hangs: OnClosing gives the push up once

// Closing while pushes sent ahead wait for their replies: nothing new goes
// out, and every push the interface answered with a success is in today's
// success log, so the next run does not spend quota on it again.
TEST_F(CrawlTaskThreadTest, ClosingMidPushRecordsEveryPushTheInterfaceAccepted) {
  using namespace std::chrono_literals;
  world.site.Page("/", "<a href=\"/1.html\">1</a><a href=\"/2.html\">2</a><a href=\"/3.html\">3</a>"
                       "<a href=\"/4.html\">4</a><a href=\"/5.html\">5</a><a href=\"/6.html\">6</a>\n");
  for (int i = 1; i <= 6; ++i) world.site.Page("/" + std::to_string(i) + ".html", "<p>x</p>\n");
  // The first push is answered at once; the others wait until the test lets them go.
  std::mutex mutex;
  std::condition_variable released;
  bool open = false;
  std::atomic<int> pushes{0};
  std::vector<std::string> accepted;
  world.push.SetReplies([&](const test::FakePushApi::Push& push) {
    std::unique_lock lock(mutex);
    if (pushes.fetch_add(1) > 0) released.wait(lock, [&] { return open; });
    accepted.push_back(push.body);
    return test::FakePushApi::Reply{R"({"remain":90,"success":1})"};
  });
  ASSERT_TRUE(WriteProfileString(ConfigFilePath(world.dir.path()), "Endpoints", "PushApi", world.push.BaseUrl()));
  TaskOptions options;
  options.parallelPushes = 4;
  MainController controller(world.dir.path(), world.ports, options);
  ASSERT_TRUE(controller.OnWindowCreated());
  world.settings.depth = 0;
  ASSERT_FALSE(controller.Start(world.settings));
  const auto waitUntil = std::chrono::steady_clock::now() + 30s;
  while (pushes.load() < 3 && std::chrono::steady_clock::now() < waitUntil) std::this_thread::sleep_for(10ms);
  ASSERT_GE(pushes.load(), 3);

  // The replies come once the close has begun, as they would from a server
  // that was busy when the user closed the window.
  std::thread closer([&] { controller.OnClosing(); });
  while (controller.state().stopRequested.load() == 0) std::this_thread::sleep_for(1ms);
  {
    std::lock_guard lock(mutex);
    open = true;
  }
  released.notify_all();
  closer.join();

  const std::string log = test::ReadFileBytes(world.dir.path() + "/2026-03-07推送成功日志.txt");
  std::lock_guard lock(mutex);
  EXPECT_GE(accepted.size(), 3u);
  for (const std::string& url : accepted) EXPECT_NE(log.find(">" + url + "<"), std::string::npos) << url << "\n" << log;
  // Nothing was sent after the close began.
  EXPECT_EQ(static_cast<std::size_t>(pushes.load()), accepted.size());
}

// its moment for a reply has passed, and returns.
TEST(MainControllerThread, ClosingDuringAStalledPushGivesItUpAfterItsGrace) {
  using namespace std::chrono_literals;
  test::LoopbackSocketServer stalledApi([](test::LoopbackConnection& connection) {
    connection.ReadRequest();
    connection.WaitForStop(60s);
  });
  ASSERT_TRUE(stalledApi.Start());
  test::SiteServer site;
  site.Page("/", "<a href=\"/a.html\">a</a>\n");
  site.Page("/a.html", "<p>a</p>\n");
  ASSERT_TRUE(site.Start());
  test::TempDir dir;
  ASSERT_TRUE(WriteProfileString(ConfigFilePath(dir.path()), "Endpoints", "PushApi", stalledApi.BaseUrl()));
  test::RecordingEvents events;
  test::ScriptedPrompter prompter;
  test::ManualClock clock(test::ManualClock::At(2026, 3, 7, 10, 0, 0));

  MainController controller(dir.path(), {events, prompter, clock});
  const auto startup = controller.OnWindowCreated();
  ASSERT_TRUE(startup);
  TaskSettings settings = startup->settings;
  settings.site = site.Url("/");
  settings.token = "t";
  settings.quota = 10;
  settings.depth = 0;
  ASSERT_FALSE(controller.Start(settings));
  const auto waitUntil = std::chrono::steady_clock::now() + 10s;
  while (stalledApi.Requests().empty() && std::chrono::steady_clock::now() < waitUntil) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_EQ(stalledApi.Requests().size(), 1u);

  const auto start = std::chrono::steady_clock::now();
  controller.OnClosing();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s + kClosingGrace);
  EXPECT_EQ(events.State(), TaskState::Idle);
  EXPECT_EQ(controller.State(), TaskState::Idle);
}

}  // namespace
}  // namespace qc
