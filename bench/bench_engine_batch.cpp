// The push phase of 2,000 URLs, one request per URL against batches of up
// to 2,000, with a push interface that takes 10 ms to answer every request
// (as a distant server would). The site is a home page linking 2,000
// pages, crawled to depth 0; its crawl is the same in both modes and is
// left out: the time runs from the end of the filtering ("URL过滤完成") to
// the end of the task. Every success is still synced to the daily success
// log one entry at a time in both modes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "bench_world.h"
#include "engine/crawl_task.h"
#include "support/fake_ports.h"

namespace {

constexpr int kUrls = 2000;
constexpr auto kReplyDelay = std::chrono::milliseconds(10);

void BM_PushPhase(benchmark::State& state) {
  const bool batch = state.range(0) != 0;
  qc::bench::BenchWorld world;
  qc::test::SiteServer& site = world.site;
  qc::test::FakePushApi& push = world.push;
  std::string home;
  for (int i = 0; i < kUrls; ++i) {
    const std::string path = "/p" + std::to_string(i) + ".html";
    home += "<a href=\"" + path + "\">p</a>\n";
    site.Page(path, "<p>p</p>");
  }
  site.Page("/", home);
  push.SetReplies([](const qc::test::FakePushApi::Push& request) {
    std::this_thread::sleep_for(kReplyDelay);
    const auto count = std::count(request.body.begin(), request.body.end(), '\n') + 1;
    return qc::test::FakePushApi::Reply{R"({"remain":100000,"success":)" + std::to_string(count) + "}"};
  });
  if (!world.Start()) {
    state.SkipWithError("loopback servers did not start");
    return;
  }
  int requests = 0;
  int successes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // A fresh run directory each time: no day's log holds the URLs yet.
    qc::test::TempDir dir;
    qc::AppState app;
    world.Point(app);
    app.runDirectory = dir.path();
    qc::test::RecordingEvents events;
    events.SetKeepHistory(false);
    std::atomic<std::chrono::steady_clock::time_point::rep> pushStart{0};
    events.SetLogObserver([&](const qc::LogEntry& entry) {
      if (entry.message == qc::Utf8ToText("URL过滤完成")) {
        pushStart.store(std::chrono::steady_clock::now().time_since_epoch().count());
      }
    });
    qc::test::ScriptedPrompter prompter;
    qc::SystemClock clock;
    qc::TaskSettings settings = world.Settings("0", "100000");
    settings.batch = batch;
    const std::size_t before = push.Pushes().size();
    qc::CrawlTask task(app, {events, prompter, clock});
    if (task.Start(settings)) {
      state.SkipWithError("the task did not start");
      break;
    }
    task.Wait();
    const auto end = std::chrono::steady_clock::now().time_since_epoch().count();
    const std::chrono::steady_clock::duration pushPhase(end - pushStart.load());
    state.SetIterationTime(std::chrono::duration<double>(pushPhase).count());
    requests = static_cast<int>(push.Pushes().size() - before);
    successes = app.successCount;
    state.ResumeTiming();
  }
  state.counters["urls"] = successes;
  state.counters["push_requests"] = requests;
}
BENCHMARK(BM_PushPhase)->ArgName("batch")->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

}  // namespace

BENCHMARK_MAIN();
