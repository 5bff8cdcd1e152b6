// The whole crawl-and-push task over a generated loopback site: 2,000
// pages in a tree five levels deep, crawled to depth 5 with a quota of
// 5,000 (so the whole site is gathered), every URL pushed to a loopback
// push interface.
//
// Reported beside the wall time: the URLs accepted, the site's requests
// per accepted URL, the connections the site server accepted, and the
// process's peak resident memory (servers included, they run in-process).
#include <benchmark/benchmark.h>

#include "bench_world.h"
#include "engine/crawl_task.h"
#include "support/fake_ports.h"

namespace {

constexpr int kPages = 2000;
constexpr int kBranching = 5;

void BM_WholeTask(benchmark::State& state) {
  std::size_t accepted = 0;
  int requests = 0;
  int connections = 0;
  int pushConnections = 0;
  for (auto _ : state) {
    state.PauseTiming();
    qc::bench::BenchWorld world;
    qc::test::AddTreeSite(world.site, kPages, kBranching);
    if (!world.Start()) {
      state.SkipWithError("loopback servers did not start");
      break;
    }
    qc::AppState app;
    world.Point(app);
    qc::test::RecordingEvents events;
    qc::test::ScriptedPrompter prompter;
    qc::SystemClock clock;
    const qc::TaskSettings settings = world.Settings("5", "5000");
    qc::CrawlTask task(app, {events, prompter, clock});
    state.ResumeTiming();

    if (task.Start(settings)) {
      state.SkipWithError("the task did not start");
      break;
    }
    task.Wait();

    state.PauseTiming();
    accepted = world.push.Pushes().size();
    requests = world.site.RequestCount();
    connections = world.site.ConnectionCount();
    pushConnections = world.push.ConnectionCount();
    state.ResumeTiming();
  }
  state.counters["accepted_urls"] = static_cast<double>(accepted);
  state.counters["site_requests"] = requests;
  state.counters["requests_per_url"] = accepted ? static_cast<double>(requests) / static_cast<double>(accepted) : 0;
  state.counters["site_connections"] = connections;
  state.counters["push_connections"] = pushConnections;
  state.counters["peak_rss_MiB"] = qc::bench::PeakRssMiB();
}
BENCHMARK(BM_WholeTask)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);

}  // namespace

BENCHMARK_MAIN();
