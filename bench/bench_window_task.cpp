// The window thread while the window runs a whole task: the 2,000-page
// loopback site of bench_engine_task, crawled to depth 5 and pushed, with
// the log page in view. A 5 ms timer on the window thread measures its own
// lateness; the longest gap beyond its period is the longest time the
// window could not answer the user. On a machine shared with other work
// that gap also holds the time the thread waited for a core, so the
// window thread's own CPU time within each gap is taken too: the longest
// of those is the longest time the window's own work held it.
//
// Reported beside the wall time: longest_blocked_ms, longest_busy_ms,
// window_cpu_ms (the window thread's CPU time over the task) and the URLs
// pushed.
//
// Beside it, what one keystroke in the quota box costs the window thread
// (its whole handler, from the key event in), and what the save of the
// quota costs wherever it runs: the window thread paid it at every
// keystroke before the saves moved to the saver's thread.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include <time.h>

#include <algorithm>
#include <memory>
#include <string>

#include "app/config_file.h"
#include "app/profile_file.h"
#include "bench_world.h"
#include "window/main_window.h"

namespace {

constexpr int kPages = 2000;
constexpr int kBranching = 5;
constexpr int kProbeMs = 5;

void BM_WindowDuringTask(benchmark::State& state) {
  double longestBlockedMs = 0;
  double longestBusyMs = 0;
  double windowCpuMs = 0;
  std::size_t pushed = 0;
  for (auto _ : state) {
    state.PauseTiming();
    qc::bench::BenchWorld world;
    qc::test::AddTreeSite(world.site, kPages, kBranching);
    if (!world.Start()) {
      state.SkipWithError("loopback servers did not start");
      break;
    }
    world.WriteSettingsFile("5000");
    const qc::test::FakePushApi& push = world.push;

    qc::MainWindow window(world.dir.path(), {});
    window.Create();
    window.show();
    window.findChild<QLineEdit*>(QStringLiteral("depthEdit"))->setText(QStringLiteral("5"));
    window.findChild<QTabWidget*>(QStringLiteral("pageTabs"))->setCurrentIndex(1);
    auto* start = window.findChild<QPushButton*>(QStringLiteral("startButton"));
    QApplication::processEvents();
    state.ResumeTiming();

    QEventLoop loop;
    QElapsedTimer sinceTick;
    qint64 longestGapMs = 0;
    double busyMs = 0;
    double cpuAtTick = qc::bench::ThreadCpuMs();
    const double cpuAtStart = cpuAtTick;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(kProbeMs);
    QObject::connect(&probe, &QTimer::timeout, [&] {
      longestGapMs = std::max(longestGapMs, sinceTick.restart());
      const double cpu = qc::bench::ThreadCpuMs();
      busyMs = std::max(busyMs, cpu - cpuAtTick);
      cpuAtTick = cpu;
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
    longestBusyMs = std::max(longestBusyMs, busyMs);
    windowCpuMs = std::max(windowCpuMs, qc::bench::ThreadCpuMs() - cpuAtStart);
    pushed = push.Pushes().size();
    state.ResumeTiming();
  }
  state.counters["longest_blocked_ms"] = longestBlockedMs;
  state.counters["longest_busy_ms"] = longestBusyMs;
  state.counters["window_cpu_ms"] = windowCpuMs;
  state.counters["pushed_urls"] = static_cast<double>(pushed);
}
BENCHMARK(BM_WindowDuringTask)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);

// A window over a run directory with its settings filled in.
struct QuietWindow {
  qc::test::TempDir dir;
  std::unique_ptr<qc::MainWindow> window;

  QuietWindow() {
    const std::string config = qc::ConfigFilePath(dir.path());
    qc::WriteDefaultConfigFile(config);
    qc::WriteProfileString(config, "Api", "remain", "5000");
    window = std::make_unique<qc::MainWindow>(dir.path(), qc::StartupHooks{});
    window->Create();
    window->show();
    QApplication::processEvents();
  }
};

void Press(QWidget* widget, Qt::Key key, const QString& text) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
  QApplication::sendEvent(widget, &press);
  QApplication::sendEvent(widget, &release);
}

// One keystroke in the quota box, alternately a digit and a backspace.
void BM_QuotaKeystroke(benchmark::State& state) {
  QuietWindow quiet;
  auto* quota = quiet.window->findChild<QLineEdit*>(QStringLiteral("quotaEdit"));
  quota->setFocus();
  quota->end(false);
  bool digit = true;
  for (auto _ : state) {
    if (digit) {
      Press(quota, Qt::Key_7, QStringLiteral("7"));
    } else {
      Press(quota, Qt::Key_Backspace, QString());
    }
    digit = !digit;
  }
  // The one save of the typing, after the pause (past the timed loop).
  while (!quiet.window->SettingsSaved()) QApplication::processEvents(QEventLoop::AllEvents, 10);
}
BENCHMARK(BM_QuotaKeystroke)->Unit(benchmark::kMicrosecond);

// The quota's save: the settings file rewritten and synced.
void BM_QuotaSave(benchmark::State& state) {
  QuietWindow quiet;
  int value = 5000;
  for (auto _ : state) quiet.window->controller().SaveQuota(qc::Text(std::to_string(++value)));
}
BENCHMARK(BM_QuotaSave)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
