// The task with several requests at a time: the same lines, order,
// counters and files as one at a time, whatever order the replies come in;
// a stop or the quota drops what is still in flight.
#include <fcntl.h>  // AT_FDCWD
#include <gtest/gtest.h>
#include <stdio.h>  // renameat2, RENAME_EXCHANGE

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "app/profile_file.h"
#include "app/settings.h"
#include "app/success_log.h"
#include "engine/crawl_task.h"
#include "support/engine_world.h"

namespace qc {
namespace {

using Lines = std::vector<std::string>;

// What a task leaves for the user to see, with the site's address taken
// out so that two runs against two servers compare.
struct Outcome {
  Lines log;
  Lines pushed;  // as the interface got them, sorted: pushes sent together arrive in any order
  Lines labels;
  std::string successLog;
  bool operator==(const Outcome&) const = default;
};

void PrintTo(const Outcome& outcome, std::ostream* out) {
  for (const std::string& line : outcome.log) *out << "\n  " << line;
  *out << "\n  pushed:";
  for (const std::string& url : outcome.pushed) *out << " " << url;
  for (const std::string& label : outcome.labels) *out << "\n  " << label;
  *out << "\n  daily log: " << outcome.successLog;
}

std::string WithoutBase(std::string text, const std::string& base) {
  for (std::size_t at; (at = text.find(base)) != std::string::npos;) text.erase(at, base.size());
  return text;
}

Outcome Seen(test::EngineWorld& world) {
  const std::string base = world.site.BaseUrl();
  Outcome outcome;
  for (const std::string& line : world.Log()) outcome.log.push_back(WithoutBase(line, base));
  for (const std::string& url : world.push.PushedUrls()) outcome.pushed.push_back(WithoutBase(url, base));
  std::sort(outcome.pushed.begin(), outcome.pushed.end());
  const CounterTexts labels = CounterTextsOf(world.events.Counters());
  for (const Text& label : {labels.progress, labels.success, labels.submitted, labels.remain}) {
    outcome.labels.push_back(TextToUtf8(label));
  }
  outcome.successLog = WithoutBase(test::ReadFileBytes(world.dir.File("2026-03-07推送成功日志.txt")), base);
  return outcome;
}

struct Run {
  int parallel = 1;
  const char* depth = "5";
  const char* quota = "100000";
  std::function<void(test::EngineWorld&)> site;
  std::function<void(test::EngineWorld&, CrawlTask&)> during;  // set up after the task exists
};

Outcome RunTask(const Run& run, std::function<void(test::EngineWorld&)> check = {}) {
  test::EngineWorld world;
  run.site(world);
  CrawlTask task(world.state, world.ports, TaskOptions{5000, 5, 0, run.parallel, run.parallel});
  if (run.during) run.during(world, task);
  world.settings.depth = TextToNumber(run.depth);
  world.settings.quota = QuotaFromText(run.quota);
  const auto refusal = task.Start(world.settings);
  EXPECT_FALSE(refusal) << TextToUtf8(refusal->message);
  task.Wait();
  if (check) check(world);
  return Seen(world);
}

void CrossLinked(test::EngineWorld& world) { test::AddCrossLinkedSite(world.site, 300, 4, 3, 7); }

TEST(CrawlParallel, ManyAtATimeShowsWhatOneAtATimeShows) {
  const Outcome one = RunTask({1, "5", "100000", CrossLinked, {}});
  ASSERT_GT(one.pushed.size(), 250u);
  for (int parallel : {2, 4, 8}) {
    EXPECT_EQ(RunTask({parallel, "5", "100000", CrossLinked, {}}), one) << parallel;
  }
  // Depth 2 (a walk that stops short) and the quota reached mid-level.
  EXPECT_EQ(RunTask({6, "2", "100000", CrossLinked, {}}), RunTask({1, "2", "100000", CrossLinked, {}}));
  const Outcome quota = RunTask({1, "5", "37", CrossLinked, {}});
  EXPECT_EQ(quota.pushed.size(), 37u);
  EXPECT_EQ(RunTask({4, "5", "37", CrossLinked, {}}), quota);
}

// Every page is fetched once: the GET that checks it also gives its links.
TEST(CrawlParallel, EveryPageIsFetchedOnce) {
  for (int parallel : {1, 4}) {
    RunTask({parallel, "5", "100000", CrossLinked, {}}, [parallel](test::EngineWorld& world) {
      // The home page too: the start check's reply gives its links.
      EXPECT_EQ(world.site.Requests("/"), 1);
      for (int i = 1; i < 300; ++i) EXPECT_EQ(world.site.Requests(test::GeneratedPagePath(i)), 1) << i;
      // A fixed handful of connections, kept for the whole task: the pool's,
      // the worker's and the start check's.
      EXPECT_LE(world.site.ConnectionCount(), parallel + 2);
      EXPECT_LE(world.push.ConnectionCount(), parallel + 1);
    });
  }
}

// Later requests are answered first, by the site and by the push interface;
// the replies still count in list order.
TEST(CrawlParallel, RepliesThatArriveOutOfOrderAreAppliedInOrder) {
  const auto site = [](test::EngineWorld& world) {
    std::string home;
    for (int i = 0; i < 8; ++i) {
      const std::string path = "/l" + std::to_string(i) + ".html";
      home += "<a href=\"" + path + "\">" + std::to_string(i) + "</a>\n";
      // Odd pages are no pages to push: the order of kept and dropped shows.
      world.site.Page(path, "<a href=\"/l" + std::to_string(i) + "x.html\">x</a>\n",
                      i % 3 == 1 ? "image/png" : "text/html", i % 4 == 2 ? 404 : 200);
      world.site.Page("/l" + std::to_string(i) + "x.html", "<p>leaf</p>\n");
    }
    world.site.Page("/", home);
    world.site.OnRequest([](const std::string& path) {
      // /l0.html waits longest, /l7.html not at all.
      if (path.size() == 8 && path.starts_with("/l")) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20 * ('7' - path[2])));
      }
    });
    // The first pushes of the list are answered last, the second one fails.
    world.push.SetReplies([](const test::FakePushApi::Push& push) {
      const bool first = push.body.ends_with("/l0.html") || push.body.ends_with("/l3.html");
      std::this_thread::sleep_for(std::chrono::milliseconds(first ? 60 : 0));
      if (push.body.ends_with("/l3.html")) return test::FakePushApi::Reply{R"({"remain":5,"not_valid":["x"]})"};
      return test::FakePushApi::Reply{R"({"remain":5,"success":1})"};
    });
  };
  const Outcome one = RunTask({1, "2", "100000", site, {}});
  const Outcome many = RunTask({8, "2", "100000", site, {}});
  EXPECT_EQ(many, one);
  // The order of the lines and of today's log: the list's.
  EXPECT_EQ(test::LinesStartingWith(many.log, "开始推送【"),
            (Lines{"开始推送【/l0.html】", "开始推送【/l3.html】", "开始推送【/l5.html】", "开始推送【/l0x.html】",
                   "开始推送【/l3x.html】", "开始推送【/l5x.html】"}));
  EXPECT_EQ(many.successLog, "\r\n>/l0.html<\r\n>/l5.html<\r\n>/l0x.html<\r\n>/l3x.html<\r\n>/l5x.html<");
  EXPECT_EQ(test::LinesStartingWith(many.log, "推送【/l3.html】"), Lines{"推送【/l3.html】失败"});
}

// The paths the site was asked for, sorted, each as often as asked.
Lines Requested(test::EngineWorld& world) {
  Lines paths = world.site.RequestedPaths();
  std::sort(paths.begin(), paths.end());
  return paths;
}

// The pages of later passes are fetched while the current one runs, and
// only those: the site is asked for exactly what one request at a time
// asks for, at the walk's last level, with cross links met deep first and
// walked again from higher up, and with pages the checks reject (their
// links never are). The quota, reached while later passes' requests are
// in flight, wastes at most the window, and only on pages a pass checks.
TEST(CrawlParallel, PagesOfLaterPassesAreFetchedAheadAndOnlyThose) {
  const auto site = [](test::EngineWorld& world) {
    test::AddCrossLinkedSite(world.site, 300, 4, 3, 7);
    // Rejected pages of level 2 whose links lead to pages nothing else links.
    world.site.Page("/p1.html", "<a href=\"/p5.html\">5</a><a href=\"/r.html\">r</a><a href=\"/i.html\">i</a>\n");
    world.site.Page("/r.html", "<a href=\"/r1.html\">1</a>\n", "text/html", 404);
    world.site.Page("/i.html", "<a href=\"/i1.html\">1</a>\n", "image/png");
  };
  for (const char* depth : {"1", "2", "3", "5"}) {
    SCOPED_TRACE(depth);
    Lines one;
    const Outcome oneOutcome = RunTask({1, depth, "100000", site, {}}, [&](auto& world) { one = Requested(world); });
    Lines many;
    EXPECT_EQ(RunTask({6, depth, "100000", site, {}}, [&](auto& world) { many = Requested(world); }), oneOutcome);
    EXPECT_EQ(many, one);
    EXPECT_EQ(std::adjacent_find(one.begin(), one.end()), one.end());
    EXPECT_EQ(std::count(one.begin(), one.end(), "/r1.html") + std::count(one.begin(), one.end(), "/i1.html"), 0);
  }
  Lines all;
  RunTask({1, "5", "100000", site, {}}, [&](auto& world) { all = Requested(world); });
  for (const char* quota : {"37", "150"}) {
    SCOPED_TRACE(quota);
    Lines one;
    const Outcome oneOutcome = RunTask({1, "5", quota, site, {}}, [&](auto& world) { one = Requested(world); });
    Lines many;
    EXPECT_EQ(RunTask({6, "5", quota, site, {}}, [&](auto& world) { many = Requested(world); }), oneOutcome);
    EXPECT_TRUE(std::includes(many.begin(), many.end(), one.begin(), one.end()));
    EXPECT_TRUE(std::includes(all.begin(), all.end(), many.begin(), many.end()));
    EXPECT_LE(many.size(), one.size() + 9 * 6);  // the window: eight pool widths, and one for the pass in hand
  }
}

// A page of the current pass answers only once a page of a later pass has
// been asked for: the later pass's requests run beside the current one,
// and its reply waits for its turn.
TEST(CrawlParallel, ALaterPassesReplyWaitsForItsTurn) {
  const auto pages = [](test::EngineWorld& world) {
    world.site.Page("/", "<a href=\"/a.html\">a</a>\n<a href=\"/b.html\">b</a>\n");
    world.site.Page("/a.html", "<a href=\"/a1.html\">1</a>\n<a href=\"/a2.html\">2</a>\n");
    world.site.Page("/b.html", "<a href=\"/b1.html\">1</a>\n<a href=\"/b2.html\">2</a>\n");
    for (const char* leaf : {"/a1.html", "/a2.html", "/b1.html", "/b2.html"}) world.site.Page(leaf, "<p>leaf</p>\n");
  };
  std::mutex mutex;
  std::condition_variable asked;
  bool laterAsked = false;
  bool heldUntilThen = false;
  const auto site = [&](test::EngineWorld& world) {
    pages(world);
    world.site.OnRequest([&](const std::string& path) {
      std::unique_lock lock(mutex);
      if (path == "/b2.html") {
        laterAsked = true;
        asked.notify_all();
      } else if (path == "/a2.html") {
        // Bounded only so that a fetcher that never asks ahead fails
        // instead of hanging.
        heldUntilThen = asked.wait_for(lock, std::chrono::seconds(20), [&] { return laterAsked; });
      }
    });
  };
  Lines many;
  const Outcome outcome = RunTask({4, "2", "100000", site, {}}, [&](auto& world) { many = Requested(world); });
  {
    std::lock_guard lock(mutex);
    EXPECT_TRUE(heldUntilThen);
  }
  Lines one;
  EXPECT_EQ(outcome, RunTask({1, "2", "100000", pages, {}}, [&](auto& world) { one = Requested(world); }));
  EXPECT_EQ(many, one);
  EXPECT_EQ(many.size(), 7u);
}

// The pushes, several at a time, are applied in list order too, also when
// the interface says "over quota" in the middle. Pushes sent ahead of the
// refusal reached the interface: refused, they leave no trace; accepted
// (they overtook the refused one), they are in the daily log, shown
// nowhere, so that no run pushes them again today.
TEST(CrawlParallel, PushesAheadStopAtOverQuotaAsOneAtATime) {
  for (const bool overtaken : {false, true}) {
    const auto site = [overtaken](test::EngineWorld& world) {
      std::string home;
      for (int i = 0; i < 12; ++i) {
        const std::string path = "/p" + std::to_string(i) + ".html";
        home += "<a href=\"" + path + "\">" + std::to_string(i) + "</a>\n";
        world.site.Page(path, "<p>x</p>");
      }
      world.site.Page("/", home);
      world.push.SetReplies([overtaken](const test::FakePushApi::Push& push) {
        const std::size_t at = push.body.rfind("/p");
        const int page = std::stoi(push.body.substr(at + 2));
        if (page == 5 || (page > 5 && !overtaken)) {
          return test::FakePushApi::Reply{R"({"error":400,"message":"over quota"})", "application/json", 400};
        }
        return test::FakePushApi::Reply{R"({"remain":7,"success":1})"};
      });
    };
    Outcome one = RunTask({1, "0", "100000", site, {}});
    Outcome many = RunTask({4, "0", "100000", site, {}});
    EXPECT_EQ(one.pushed.size(), 6u);
    EXPECT_GT(many.pushed.size(), 6u);  // sent ahead of the refusal
    EXPECT_LE(many.pushed.size(), 6u + 3u);
    EXPECT_EQ(many.log, one.log);
    EXPECT_EQ(many.labels, one.labels);
    const std::string stored = many.successLog;
    EXPECT_TRUE(stored.starts_with(one.successLog));
    SuccessLog log;
    log.Assign(stored);
    for (const std::string& url : many.pushed) {
      if (std::find(one.pushed.begin(), one.pushed.end(), url) == one.pushed.end()) {
        EXPECT_EQ(log.Contains(url), overtaken) << url;
      }
    }
    if (!overtaken) {
      EXPECT_EQ(stored, one.successLog);
    }
  }
}

// The daily log turns unwritable in the middle of the phase: the first
// write that fails is said and ends the phase, and what is on disk is what
// was shown. Each push sent past the last entry on disk (the group in hand
// and those sent during its sync, at most 2N + 1) is named as unrecorded;
// one at a time, only the one the failure line names.
TEST(CrawlParallel, ADailyLogThatFailsMidPhaseStopsAtTheFirstFailedWrite) {
  const std::string name = "2026-03-07推送成功日志.txt";
  const auto site = [name](test::EngineWorld& world) {
    std::string home;
    for (int i = 0; i < 40; ++i) {
      const std::string path = "/p" + std::to_string(i) + ".html";
      home += "<a href=\"" + path + "\">" + std::to_string(i) + "</a>\n";
      world.site.Page(path, "<p>x</p>");
    }
    world.site.Page("/", home);
    // A directory swapped in for the file at once (never a moment without
    // either, when an append would create a new file).
    ASSERT_TRUE(std::filesystem::create_directory(world.dir.File("kept")));
    auto received = std::make_shared<std::atomic<int>>(0);
    world.push.SetReplies([&world, name, received](const test::FakePushApi::Push&) {
      if (++*received == 15) {  // from here on no append can open the file
        EXPECT_EQ(renameat2(AT_FDCWD, world.dir.File("kept").c_str(), AT_FDCWD, world.dir.File(name).c_str(), RENAME_EXCHANGE), 0);
      }
      return test::FakePushApi::Reply{R"({"remain":70,"success":1})"};
    });
  };
  for (const int parallel : {1, 4}) {
    SCOPED_TRACE(parallel);
    std::string logPath;
    const Outcome outcome = RunTask({parallel, "0", "100000", site, {}}, [&](test::EngineWorld& world) {
      logPath = world.dir.File(name);
      std::filesystem::remove(logPath);  // the kept entries back where the outcome reads them
      std::filesystem::rename(world.dir.File("kept"), logPath);
    });
    const std::string& kept = outcome.successLog;
    const std::string before = "推送【";
    const std::string after = "】成功";
    std::string shown;
    for (const std::string& line : outcome.log) {
      if (line.starts_with(before) && line.ends_with(after)) {
        shown += "\r\n>" + line.substr(before.size(), line.size() - before.size() - after.size()) + "<";
      }
    }
    EXPECT_EQ(kept, shown);
    const auto recorded = static_cast<std::size_t>(std::count(kept.begin(), kept.end(), '>'));
    ASSERT_GE(recorded, 1u);
    // The entry in hand ends the phase; every other push accepted and not
    // kept is named after it, none twice, none kept as well.
    const Lines named = test::LinesStartingWith(outcome.log, "推送成功日志【");
    ASSERT_FALSE(named.empty());
    EXPECT_EQ(named.front(), "推送成功日志【" + logPath + "】写入失败：Is a directory；【/p" + std::to_string(recorded) +
                                 ".html】已推送成功但未记录，推送已停止");
    EXPECT_EQ(named.back(), outcome.log.back());
    EXPECT_EQ(named.size(), outcome.pushed.size() - recorded);
    for (const std::string& line : named) {
      const std::size_t open = line.rfind("【/p");
      const std::string url = line.substr(open + std::string("【").size(), line.find("】", open) - open - 3);
      EXPECT_EQ(kept.find(">" + url + "<"), std::string::npos) << url;
    }
    if (parallel == 1) {
      EXPECT_EQ(named.size(), 1u);
    } else {
      EXPECT_LE(named.size(), 2u * parallel + 1);
    }
  }
}

// A confirmed stop while requests are in flight: the one the crawl waits
// for and those sent ahead are given up, and nothing after the stop point
// is pushed or logged.
TEST(CrawlParallel, AStopWhileRequestsAreInFlightDropsTheirResults) {
  const auto site = [](test::EngineWorld& world) {
    world.site.Page("/", "<a href=\"/a.html\">a</a>\n<a href=\"/b.html\">b</a>\n");
    std::string links;
    for (int i = 1; i <= 6; ++i) {
      links += "<a href=\"/a" + std::to_string(i) + ".html\">x</a>\n";
      world.site.Page("/a" + std::to_string(i) + ".html", "<p>leaf</p>\n");
    }
    world.site.Page("/a.html", links);
    world.site.Page("/b.html", "<a href=\"/b1.html\">1</a>\n");
    world.site.Page("/b1.html", "<p>leaf</p>\n");
  };
  std::atomic<bool> clicked{false};
  std::atomic<bool> released{false};
  using Clock = std::chrono::steady_clock;
  std::atomic<Clock::rep> stoppedAt{0};
  const auto during = [&](test::EngineWorld& world, CrawlTask& task) {
    // /a1.html is held from the stop until the task has ended (the test
    // lets it go); /a2.html.. are in flight beside it and answer at once.
    world.site.OnRequest([&](const std::string& path) {
      if (path != "/a1.html" || clicked.exchange(true)) return;
      // /a1.html is fetched ahead while the home page's list is still
      // checked: the stop comes once the walk waits for it in the pass of
      // /a.html.
      const Text turn = Utf8ToText("过滤URL【1/6】");
      for (int i = 0; i < 30000; ++i) {
        const std::vector<Text> lines = world.events.LogMessages();
        if (std::find(lines.begin(), lines.end(), turn) != lines.end()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      // The start button while crawling: the stop question, answered Yes.
      world.prompter.QueueAnswer(true);
      stoppedAt.store(Clock::now().time_since_epoch().count());
      if (task.State() == TaskState::Crawling && world.prompter.AskYesNo(task.StopQuestion(), {})) task.RequestStop();
      for (int i = 0; i < 30000 && !released.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
  };
  const Outcome many = RunTask({4, "2", "100000", site, during}, [&](test::EngineWorld& world) {
    // The task ended while the site still held /a1.html: well before the
    // request's own 5 s deadline would have ended it, counted from the stop.
    const Clock::time_point stopped{Clock::duration{stoppedAt.load()}};
    EXPECT_LT(Clock::now() - stopped, std::chrono::milliseconds(4000));
    released.store(true);
    // /b1.html, which the pass of /b.html checks, may have been fetched
    // ahead; it is shown nowhere.
    EXPECT_LE(world.site.Requests("/b1.html"), 1);
  });
  EXPECT_EQ(many.pushed, (Lines{"/a.html", "/b.html"}));
  // The stop came while the list of /a.html was being fetched ahead: at
  // most the filter line of its first entry, then the push phase.
  const Lines filtered = test::LinesStartingWith(many.log, "过滤URL【");
  ASSERT_GE(filtered.size(), 2u);
  EXPECT_EQ(filtered[1], "过滤URL【2/2】");
  EXPECT_LE(filtered.size(), 3u);
  if (filtered.size() == 3) {
    EXPECT_EQ(filtered[2], "过滤URL【1/6】");
  }
  EXPECT_EQ(test::LinesStartingWith(many.log, "开始推送【").size(), 2u);
}

// Waits until `done` answers true, 10 s at most; whether it did.
bool WaitFor(const std::function<bool()>& done) {
  for (int i = 0; i < 10000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return done();
}

// Home links /p0.html../p9.html; each of them links one leaf, /p<i>x.html.
void PagesWithLeaves(test::EngineWorld& world) {
  std::string home;
  for (int i = 0; i < 10; ++i) {
    const std::string page = "/p" + std::to_string(i);
    home += "<a href=\"" + page + ".html\">" + std::to_string(i) + "</a>\n";
    world.site.Page(page + ".html", "<a href=\"" + page + "x.html\">x</a>\n");
    world.site.Page(page + "x.html", "<p>leaf</p>\n");
  }
  world.site.Page("/", home);
}

// The URLs of the log's lines "<before>url<after>", in order.
Lines UrlsOfLines(const Lines& log, const std::string& before, const std::string& after = "】") {
  Lines urls;
  for (const std::string& line : log) {
    if (line.starts_with(before) && line.ends_with(after) && line.size() > before.size() + after.size()) {
      urls.push_back(line.substr(before.size(), line.size() - before.size() - after.size()));
    }
  }
  return urls;
}

Lines Sorted(Lines lines) {
  std::sort(lines.begin(), lines.end());
  return lines;
}

// Pushes go out while the crawl still runs: the site holds the crawl's
// last leaf until the first has reached the interface. The interface
// answers the second push only once the fifth has come; the lines,
// counters and daily log are still those of one push at a time, sent after
// the crawl.
TEST(CrawlParallel, PushesSentDuringTheCrawlShowAtTheirTurnInAnyReplyOrder) {
  const auto site = [](test::EngineWorld& world) {
    PagesWithLeaves(world);
    world.push.SetReplies([](const test::FakePushApi::Push&) { return test::FakePushApi::Reply{R"({"remain":40,"success":1})"}; });
  };
  const auto outOfOrder = [](test::EngineWorld& world, CrawlTask&) {
    const auto received = [&world](const std::string& url) {
      const Lines pushed = world.push.PushedUrls();
      return std::any_of(pushed.begin(), pushed.end(), [&](const std::string& one) { return one.ends_with(url); });
    };
    world.push.SetReplies([received](const test::FakePushApi::Push& push) {
      if (push.body.ends_with("/p1.html")) {
        EXPECT_TRUE(WaitFor([&] { return received("/p4.html"); }));
      }
      return test::FakePushApi::Reply{R"({"remain":40,"success":1})"};
    });
    world.site.OnRequest([received](const std::string& path) {
      if (path == "/p9x.html") {
        EXPECT_TRUE(WaitFor([&] { return received("/p0.html"); }));
      }
    });
  };
  const Outcome one = RunTask({1, "1", "100000", site, {}});
  const Outcome many = RunTask({4, "1", "100000", site, outOfOrder});
  EXPECT_EQ(many, one);
  EXPECT_EQ(UrlsOfLines(many.log, "推送【", "】成功").size(), 20u);
}

// The crawl ends while the first push, sent during it, is held by the
// interface: at the check of /p5x.html, or by the quota. A stop (the
// question's Yes) or the quota goes on to push: every URL the crawl kept
// is shown once, in list order, the held one at its turn, and nothing else
// was sent. The output gone, or closing, shows no push and sends none
// more; what the interface accepted is in the daily log all the same
// (closing may give up the push in flight), and nothing is pushed twice.
TEST(CrawlParallel, TheCrawlEndingWhilePushesAreInFlight) {
  enum class Ending { Stop, Quota, EndAfterCurrentUrl, Close };
  for (const Ending ending : {Ending::Stop, Ending::Quota, Ending::EndAfterCurrentUrl, Ending::Close}) {
    SCOPED_TRACE(static_cast<int>(ending));
    std::atomic<bool> taskEnded{false};
    const auto during = [ending, &taskEnded](test::EngineWorld& world, CrawlTask& task) {
      const auto ended = [&world] { return world.state.stopRequested.load() != 0; };
      world.push.SetReplies([ended](const test::FakePushApi::Push& push) {
        if (push.body.ends_with("/p0.html")) {
          EXPECT_TRUE(WaitFor(ended));
        }
        return test::FakePushApi::Reply{R"({"remain":40,"success":1})"};
      });
      // After a stop the leaf waits for the task's end, so that its reply
      // cannot come in before the stop has cut it short.
      world.site.OnRequest([&world, &task, &taskEnded, ending](const std::string& path) {
        if (path != "/p5x.html" || ending == Ending::Quota) return;
        EXPECT_TRUE(WaitFor([&] { return !world.push.Pushes().empty(); }));
        if (ending == Ending::Stop && task.State() == TaskState::Crawling) task.RequestStop();
        if (ending == Ending::EndAfterCurrentUrl) task.EndAfterCurrentUrl();
        if (ending == Ending::Close) task.Abandon();
        if (ending == Ending::Stop) {
          EXPECT_TRUE(WaitFor([&] { return taskEnded.load(); }));
        }
      });
    };
    const Outcome outcome = RunTask({4, "1", ending == Ending::Quota ? "13" : "100000", PagesWithLeaves, during},
                                    [&](test::EngineWorld&) { taskEnded.store(true); });
    const Lines shown = UrlsOfLines(outcome.log, "开始推送【");
    SCOPED_TRACE(testing::PrintToString(outcome));
    Lines recorded;
    for (std::size_t at = 0; (at = outcome.successLog.find(">", at)) != std::string::npos; ++at) {
      recorded.push_back(outcome.successLog.substr(at + 1, outcome.successLog.find("<", at) - at - 1));
    }
    // Nothing pushed twice.
    Lines unique = outcome.pushed;
    unique.erase(std::unique(unique.begin(), unique.end()), unique.end());
    EXPECT_EQ(unique, outcome.pushed);
    if (ending == Ending::Stop || ending == Ending::Quota) {
      ASSERT_GE(shown.size(), 10u);
      EXPECT_LE(shown.size(), ending == Ending::Quota ? 13u : 15u);  // nothing met after the end
      EXPECT_EQ(shown.front(), "/p0.html");
      EXPECT_EQ(Sorted(shown), outcome.pushed);
      EXPECT_EQ(UrlsOfLines(outcome.log, "推送【", "】成功"), shown);
      EXPECT_EQ(recorded, shown);
    } else {
      EXPECT_TRUE(shown.empty());
      // The first push goes out alone: none follows before it is settled.
      EXPECT_EQ(outcome.pushed, Lines{"/p0.html"});
      if (ending == Ending::EndAfterCurrentUrl) {
        EXPECT_EQ(recorded, outcome.pushed);
      }
      EXPECT_LE(recorded.size(), 1u);
    }
  }
}

TEST(CrawlParallel, TheSettingGivesTheNumberOfRequests) {
  test::EngineWorld world;
  EXPECT_EQ(ReadParallelRequests(world.state), kDefaultParallelRequests);
  EXPECT_EQ(ReadParallelPushes(world.state), kDefaultParallelPushes);
  const std::string config = ConfigFilePath(world.dir.path());
  const std::pair<const char*, int> cases[] = {{"1", 1}, {"3", 3}, {"99", kMaxParallelRequests}, {"0", kDefaultParallelRequests},
                                               {"x", kDefaultParallelRequests}, {"", kDefaultParallelRequests}};
  for (const auto& [value, expected] : cases) {
    ASSERT_TRUE(WriteProfileString(config, "Speed", "ParallelRequests", value));
    EXPECT_EQ(ReadParallelRequests(world.state), expected) << value;
    ASSERT_TRUE(WriteProfileString(config, "Speed", "ParallelPushes", value));
    static_assert(kDefaultParallelPushes == kDefaultParallelRequests);
    EXPECT_EQ(ReadParallelPushes(world.state), expected) << value;
  }
}

}  // namespace
}  // namespace qc
