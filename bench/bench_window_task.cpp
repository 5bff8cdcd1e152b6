// The window thread while the window runs a whole task: the 2,000-page
// loopback site of bench_engine_task, crawled to depth 5 and pushed, with
// the log page in view. A 5 ms timer on the window thread measures its own
// lateness; the longest gap beyond its period is the longest time the
// window could not answer the user.
//
// Reported beside the wall time: longest_blocked_ms, the URLs pushed and
// the log lines the box received.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include <algorithm>

#include "app/config_file.h"
#include "app/profile_file.h"
#include "support/fake_services.h"
#include "support/site_server.h"
#include "support/temp_dir.h"
#include "window/main_window.h"
#include "window/widget_window_port.h"

namespace {

constexpr int kPages = 2000;
constexpr int kBranching = 5;
constexpr int kProbeMs = 5;

void BM_WindowDuringTask(benchmark::State& state) {
  double longestBlockedMs = 0;
  std::size_t pushed = 0;
  for (auto _ : state) {
    state.PauseTiming();
    qc::test::SiteServer site;
    qc::test::AddTreeSite(site, kPages, kBranching);
    qc::test::FakePushApi push;
    qc::test::TempDir dir;
    if (!site.Start() || !push.Start()) {
      state.SkipWithError("loopback servers did not start");
      break;
    }
    const std::string config = qc::ConfigFilePath(dir.path());
    qc::WriteDefaultConfigFile(config);
    qc::WriteProfileString(config, "Api", "Site", site.Url("/"));
    qc::WriteProfileString(config, "Api", "Token", "token");
    qc::WriteProfileString(config, "Api", "remain", "5000");
    qc::WriteProfileString(config, "filter", "Included", "False");
    qc::WriteProfileString(config, "Endpoints", "PushApi", push.BaseUrl());

    qc::MainWindow window(dir.path(), {});
    window.Create();
    window.show();
    window.port().WriteText(qc::Control::DepthBox, "5");
    window.findChild<QTabWidget*>(QStringLiteral("pageTabs"))->setCurrentIndex(1);
    auto* start = window.findChild<QPushButton*>(QStringLiteral("startButton"));
    QApplication::processEvents();
    state.ResumeTiming();

    QEventLoop loop;
    QElapsedTimer sinceTick;
    qint64 longestGapMs = 0;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(kProbeMs);
    QObject::connect(&probe, &QTimer::timeout, [&] {
      longestGapMs = std::max(longestGapMs, sinceTick.restart());
      if (start->text() == QStringLiteral("开始") && !window.BackgroundCallRunning() &&
          window.controller().state().pushList.PublishedCount() == 0 && push.Pushes().size() > 0) {
        loop.quit();
      }
    });
    sinceTick.start();
    probe.start();
    start->click();
    loop.exec();
    probe.stop();

    state.PauseTiming();
    longestBlockedMs = std::max(longestBlockedMs, static_cast<double>(longestGapMs - kProbeMs));
    pushed = push.Pushes().size();
    state.ResumeTiming();
  }
  state.counters["longest_blocked_ms"] = longestBlockedMs;
  state.counters["pushed_urls"] = static_cast<double>(pushed);
}
BENCHMARK(BM_WindowDuringTask)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
