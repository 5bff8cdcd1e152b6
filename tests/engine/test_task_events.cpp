// The event stream of a task as a front end receives it: every state,
// log entry, filter progress, outcome and counter change, in the order
// they came, with one request at a time and with several.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/crawl_task.h"
#include "support/engine_world.h"

namespace qc {
namespace {

using Lines = std::vector<std::string>;
using Kind = test::RecordingEvents::Kind;

// Names a TaskState for the transcript; Idle is handled after the switch, so any other value also
// reads as Idle.
std::string StateName(TaskState state) {
  switch (state) {
    case TaskState::Crawling: return "Crawling";
    case TaskState::Pushing: return "Pushing";
    case TaskState::Idle: break;
  }
  return "Idle";
}

// One line per event, the site's address taken out.
Lines Transcript(const std::vector<test::RecordingEvents::Event>& events, const std::string& base) {
  // Erases every occurrence of base, searching again from the start after each erase, so lines
  // compare by path alone whatever address the site runs at.
  const auto local = [&base](const Text& text) {
    std::string utf8 = TextToUtf8(text);
    for (std::size_t at; (at = utf8.find(base)) != std::string::npos;) utf8.erase(at, base.size());
    return utf8;
  };
  Lines lines;
  // Each event kind has its own line format: progress reads level, then checked/listSize, and
  // counters read submitted/listed, succeeded and remain.
  for (const auto& event : events) {
    switch (event.kind) {
      case Kind::Log:
        lines.push_back("log " + local(event.log.message));
        break;
      case Kind::State:
        lines.push_back("state " + StateName(event.state));
        break;
      case Kind::Progress:
        lines.push_back("progress " + std::to_string(event.progress.level) + " " +
                        std::to_string(event.progress.checked) + "/" + std::to_string(event.progress.listSize));
        break;
      case Kind::Outcome:
        // An outcome's reason is added only when it is not empty, as for the already-pushed and
        // rejected entries below.
        lines.push_back("outcome " + local(event.outcome.url) + " " + std::string(PushStateName(event.outcome.state)) +
                        " level " + std::to_string(event.outcome.level) +
                        (event.outcome.reason.empty() ? "" : " " + local(event.outcome.reason)));
        break;
      case Kind::Counters:
        lines.push_back("counters " + std::to_string(event.counters.submitted) + "/" +
                        std::to_string(event.counters.listed) + " ok " + std::to_string(event.counters.succeeded) +
                        " remain " + local(event.counters.remain));
        break;
      case Kind::FilterIndexedOff:
        lines.push_back("filter indexed off");
        break;
    }
  }
  return lines;
}

// The parameter is the number of requests at a time, 1 or 4.
class TaskEventsTest : public ::testing::TestWithParam<int> {
 protected:
  // Home links to /a.html, /b.html and /c.html; /c.html to /c1.html.
  // /b.html was pushed today already; the interface refuses /c.html and
  // moves the clock on while it answers.
  void SetUp() override {
    world.site.Page("/", "<a href=\"/a.html\">a</a>\n<a href=\"/b.html\">b</a>\n<a href=\"/c.html\">c</a>\n");
    world.site.Page("/a.html", "<p>a</p>\n");
    world.site.Page("/b.html", "<p>b</p>\n");
    world.site.Page("/c.html", "<a href=\"/c1.html\">1</a>\n");
    world.site.Page("/c1.html", "<p>c1</p>\n");
    // The dated success log holds /b.html between > and <, which is what makes the task report it
    // as already pushed today.
    ASSERT_TRUE(test::WriteFileBytes(world.dir.File("2026-03-07推送成功日志.txt"), "\r\n>" + world.Url("/b.html") + "<"));
    // Replies set the remain figure the counters show: 9 after /a.html, 8 after the refusal of
    // /c.html and 7 for any other URL; the clock moves to later inside the /c.html reply, so
    // entries made after it carry the later time.
    world.push.SetReplies([this](const test::FakePushApi::Push& push) {
      if (push.body == world.Url("/a.html")) return test::FakePushApi::Reply{R"({"remain":9,"success":1})"};
      if (push.body == world.Url("/c.html")) {
        world.clock.Set(later);
        return test::FakePushApi::Reply{R"({"remain":8,"success":0,"not_valid":[")" + push.body + "\"]}"};
      }
      return test::FakePushApi::Reply{R"({"remain":7,"success":1})"};
    });
    world.settings.depth = 1;
  }

  test::EngineWorld world;
  // started is read when the fixture is built, before SetUp runs; world is declared first, so its
  // clock exists by then.
  const double started = world.clock.Now();
  const double later = test::ManualClock::At(2026, 3, 7, 10, 5, 0);
};

TEST_P(TaskEventsTest, TheStreamTellsTheWholeTaskInOrder) {
  const int parallel = GetParam();
  // The same parameter goes into both trailing options of TaskOptions.
  CrawlTask task(world.state, world.ports, TaskOptions{5000, 5, 0, parallel, parallel});
  const auto refusal = task.Start(world.settings);
  ASSERT_FALSE(refusal) << TextToUtf8(refusal->message);
  task.Wait();

  const auto events = world.events.Events();
  // One transcript serves both parameters, so with 4 requests at a time the events must still
  // arrive in this order. Four URLs are listed: three at level 1 and /c1.html at level 2, found
  // because depth is 1. /b.html counts as submitted in 2/4 without raising ok or changing remain.
  EXPECT_EQ(Transcript(events, world.site.BaseUrl()),
            (Lines{"state Crawling",
                   "log 任务已开始！",
                   "log 正在获取首页链接。",
                   "log 首页链接获取完成。",
                   "log 开始过滤URL！",
                   "log 过滤URL【1/3】",
                   "progress 1 1/3",
                   "log 过滤URL【2/3】",
                   "progress 1 2/3",
                   "log 过滤URL【3/3】",
                   "progress 1 3/3",
                   "log URL过滤完成",
                   "log 开始深度抓取URL",
                   "log 正在深度抓取URL",
                   "log 开始深度抓取URL",
                   "log 正在深度抓取URL",
                   "log 开始深度抓取URL",
                   "log 过滤URL【1/1】",
                   "progress 2 1/1",
                   "log 正在深度抓取URL",
                   "state Pushing",
                   "log 开始推送【/a.html】",
                   "outcome /a.html pushed level 1",
                   "log 推送【/a.html】成功",
                   "counters 1/4 ok 1 remain 9",
                   "log 开始推送【/b.html】",
                   "log 【/b.html】今日已推送成功,无需重复提交",
                   "outcome /b.html already_pushed level 1 今日已推送成功",
                   "log 推送【/b.html】失败",
                   "log 原因：今日已推送成功",
                   "counters 2/4 ok 1 remain 9",
                   "log 开始推送【/c.html】",
                   "outcome /c.html failed level 1 not_valid",
                   "log 推送【/c.html】失败",
                   "log 原因：not_valid",
                   "counters 3/4 ok 1 remain 8",
                   "log 开始推送【/c1.html】",
                   "outcome /c1.html pushed level 2",
                   "log 推送【/c1.html】成功",
                   "counters 4/4 ok 2 remain 7",
                   "state Idle"}));

  const std::vector<PushOutcome> outcomes = world.events.Outcomes();
  ASSERT_EQ(outcomes.size(), 4u);
  // Outcome kinds in push order: /a.html, /b.html, /c.html, /c1.html.
  const FailureKind kinds[] = {FailureKind::None, FailureKind::AlreadyPushed, FailureKind::Rejected, FailureKind::None};
  for (std::size_t i = 0; i < outcomes.size(); ++i) EXPECT_EQ(outcomes[i].kind, kinds[i]) << i;
  EXPECT_EQ(task.State(), TaskState::Idle);
  EXPECT_EQ(world.events.State(), TaskState::Idle);

  // Each entry carries the clock's time when it was made: the clock moved
  // while the interface answered for /c.html. Several at a time, that push
  // goes out during the crawl, once the home page's links have joined the
  // list, and the lines in between may have either time.
  const std::string lastBefore = parallel == 1 ? "开始推送【" + world.Url("/c.html") + "】" : "过滤URL【3/3】";
  const std::string firstAfter = "推送【" + world.Url("/c.html") + "】失败";
  // Phase moves to After on the failure line before that line is checked, and to Either only after
  // the last-before line is checked, so both boundary lines get the strict test.
  enum class Phase { Before, Either, After } phase = Phase::Before;
  for (const auto& event : events) {
    if (event.kind != Kind::Log) continue;
    const std::string message = TextToUtf8(event.log.message);
    if (message == firstAfter) phase = Phase::After;
    if (phase == Phase::Before) {
      EXPECT_EQ(event.log.time, started) << message;
    } else if (phase == Phase::Either) {
      EXPECT_TRUE(event.log.time == started || event.log.time == later) << message;
    } else {
      EXPECT_EQ(event.log.time, later) << message;
    }
    if (message == lastBefore) phase = Phase::Either;
  }
  // The failure line must have been seen, or the After checks never ran.
  EXPECT_EQ(phase, Phase::After);
}

// Test names end in Parallel1 and Parallel4.
INSTANTIATE_TEST_SUITE_P(OneAndSeveralRequests, TaskEventsTest, ::testing::Values(1, 4),
                         [](const auto& info) { return "Parallel" + std::to_string(info.param); });

// A progress event comes once the filter has checked its entry: the check's
// own lines come before it, and the URLs accepted count that entry.
TEST(TaskEventsProgress, ProgressFollowsTheCheckOfItsEntry) {
  test::EngineWorld world;
  // /gone.html is linked but not served, and the fake search reports /known.html as already
  // indexed, so of four entries only /a.html and /b.html are accepted.
  world.site.Page("/", "<a href=\"/a.html\">a</a>\n<a href=\"/gone.html\">g</a>\n<a href=\"/known.html\">k</a>\n"
                       "<a href=\"/b.html\">b</a>\n");
  world.site.Page("/a.html", "<p>a</p>\n");
  world.site.Page("/known.html", "<p>k</p>\n");
  world.site.Page("/b.html", "<p>b</p>\n");
  world.search.SetPage(world.Url("/known.html"), test::FakeSearch::ResultsPage());
  world.settings.filterIndexed = true;
  world.settings.depth = 0;
  CrawlTask task(world.state, world.ports, TaskOptions{5000, 5});
  ASSERT_FALSE(task.Start(world.settings));
  task.Wait();

  Lines filter;
  for (const auto& event : world.events.Events()) {
    if (event.kind == Kind::Progress) {
      filter.push_back("progress " + std::to_string(event.progress.checked) + "/" +
                       std::to_string(event.progress.listSize) + " accepted " +
                       std::to_string(event.progress.accepted));
    } else if (event.kind == Kind::Log) {
      const std::string message = TextToUtf8(event.log.message);
      // Keeps the filter's count lines and the bracketed line logged for an indexed URL.
      if (message.starts_with("过滤URL【") || message.starts_with("[")) filter.push_back(message);
    }
  }
  // accepted stays at 1 across /gone.html and /known.html and reaches 2 only with /b.html; the
  // indexed line comes between its entry's count line and its progress.
  EXPECT_EQ(filter, (Lines{"过滤URL【1/4】", "progress 1/4 accepted 1", "过滤URL【2/4】", "progress 2/4 accepted 1",
                           "过滤URL【3/4】", "[" + world.Url("/known.html") + "]已被收录，自动过滤！",
                           "progress 3/4 accepted 1", "过滤URL【4/4】", "progress 4/4 accepted 2"}));
}

}  // namespace
}  // namespace qc
