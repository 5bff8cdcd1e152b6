// The push history at its largest: 1,000,000 entries over 365 daily logs.
//
// BM_HistoryLoad reads them (PushHistoryDays::Load, what the history page
// runs off the window thread and the console's history command runs) and
// reports the bytes the entries take (history_bytes).
//
// BM_HistoryPage shows them in the real window: from the click on the
// history tab, set to 365 days, until the table holds every row (load_ms), then a search
// typed key by key until its rows are shown (filter_ms). A 5 ms timer on the
// window thread measures its own lateness throughout, as bench_window_task
// does: longest_blocked_load_ms and longest_blocked_filter_ms are the
// longest times the window could not answer the user; longest_busy_* the
// window thread's own CPU time within such a gap. sort_url_ms and
// longest_blocked_sort_ms are the same for one click on the URL column's
// header (sorted off the window thread with the search). copy_ms,
// export_ms and repush_ms, with their longest_blocked_*, are the three
// actions on every row selected (gathered off the window thread), until
// each has handed on its rows (the re-push up to its question).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <map>
#include <string>

#include "app/config_file.h"
#include "app/date_time.h"
#include "app/push_history_days.h"
#include "app/success_log.h"
#include "bench_world.h"
#include "support/temp_dir.h"
#include "window/history_model.h"
#include "window/history_page.h"
#include "window/main_window.h"

namespace {

constexpr int kDays = 365;
constexpr int kEntries = 1'000'000;
constexpr int kProbeMs = 5;

// A run directory with kEntries entries spread over kDays daily logs
// ending today (plain ASCII URLs: GBK and UTF-8 alike).
struct BigHistory {
  qc::test::TempDir dir;
  double today = qc::OleDateNow();

  BigHistory() {
    qc::WriteDefaultConfigFile(qc::ConfigFilePath(dir.path()));
    int written = 0;
    for (int back = 0; back < kDays; ++back) {
      const int count = (kEntries - written) / (kDays - back);
      std::string bytes;
      for (int i = 0; i < count; ++i) {
        bytes += "\r\n>https://www.example.com/category-" + std::to_string(i % 50) + "/article-" +
                 std::to_string(back) + "-" + std::to_string(i) + ".html<";
      }
      qc::test::WriteFileBytes(qc::SuccessLogPath(dir.path(), today - back), bytes);
      written += count;
    }
  }
};

BigHistory& World() {
  static BigHistory world;
  return world;
}

void BM_HistoryLoad(benchmark::State& state) {
  BigHistory& world = World();
  std::size_t bytes = 0;
  std::size_t entries = 0;
  for (auto _ : state) {
    qc::PushHistoryDays history;
    history.Load(world.dir.path(), world.today, kDays);
    bytes = history.MemoryBytes();
    entries = history.Count();
  }
  state.counters["history_bytes"] = static_cast<double>(bytes);
  state.counters["entries"] = static_cast<double>(entries);
}
BENCHMARK(BM_HistoryLoad)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

// The longest gap of the window thread: `blocked` the wall time beyond the
// probe's period (on a shared machine it holds waits for a core too),
// `busy` the window thread's own CPU time within a gap.
struct Block {
  double blocked = 0;
  double busy = 0;
  void Keep(const Block& other) {
    blocked = std::max(blocked, other.blocked);
    busy = std::max(busy, other.busy);
  }
};

// Runs the window's event loop from `act` until `done`.
Block LongestBlockUntil(const std::function<void()>& act, const std::function<bool()>& done) {
  QEventLoop loop;
  QElapsedTimer sinceTick;
  qint64 longest = 0;
  double busy = 0;
  double cpuAtTick = qc::bench::ThreadCpuMs();
  QTimer probe;
  probe.setTimerType(Qt::PreciseTimer);
  probe.setInterval(kProbeMs);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    longest = std::max(longest, sinceTick.restart());
    const double cpu = qc::bench::ThreadCpuMs();
    busy = std::max(busy, cpu - cpuAtTick);
    cpuAtTick = cpu;
    if (done()) loop.quit();
  });
  sinceTick.start();
  probe.start();
  act();
  loop.exec();
  return {static_cast<double>(std::max<qint64>(0, longest - kProbeMs)), busy};
}

void BM_HistoryPage(benchmark::State& state) {
  BigHistory& world = World();
  Block load, filter, sort;
  double loadMs = 0, filterMs = 0, sortMs = 0;
  std::map<std::string, double> actionMs, actionBlocked;
  for (auto _ : state) {
    qc::MainWindow window(world.dir.path(), {});
    window.Create();
    window.show();
    QApplication::processEvents();
    qc::HistoryPage& page = window.historyPage();
    window.findChild<QSpinBox*>(QStringLiteral("historyDaysSpin"))->setValue(kDays);
    auto* tabs = window.findChild<QTabWidget*>(QStringLiteral("pageTabs"));
    const auto shown = [&] { return page.Settled() && page.model().rowCount() > 0; };

    QElapsedTimer clock;
    clock.start();
    load.Keep(LongestBlockUntil([&] { tabs->setCurrentWidget(&page); }, shown));
    loadMs = std::max(loadMs, static_cast<double>(clock.elapsed()));

    // "article-7-1", typed: every key starts a search of the million.
    auto* search = window.findChild<QLineEdit*>(QStringLiteral("historySearchEdit"));
    clock.restart();
    filter.Keep(LongestBlockUntil(
        [&] {
          for (const char c : std::string("article-7-1")) search->insert(QString(QChar::fromLatin1(c)));
        },
        shown));
    filterMs = std::max(filterMs, static_cast<double>(clock.elapsed()));
    search->clear();
    QEventLoop settle;
    QObject::connect(&page, &qc::HistoryPage::settled, &settle, &QEventLoop::quit);
    if (!page.Settled()) settle.exec();

    clock.restart();
    sort.Keep(LongestBlockUntil(
        [&] { page.table().sortByColumn(qc::HistoryModel::UrlColumn, Qt::AscendingOrder); }, shown));
    sortMs = std::max(sortMs, static_cast<double>(clock.elapsed()));

    page.table().selectAll();
    page.SetRepush([](std::vector<qc::Text>) {});
    const std::string csv = world.dir.File("history.csv");
    const std::pair<const char*, std::function<void()>> actions[] = {
        {"copy", [&] { page.CopySelected(); }},
        {"export", [&] { page.ExportTo(QString::fromStdString(csv)); }},
        {"repush", [&] { page.RepushSelected(); }},
    };
    for (const auto& [name, start] : actions) {
      int finished = 0;
      const QMetaObject::Connection counting =
          QObject::connect(&page, &qc::HistoryPage::actionFinished, [&finished] { ++finished; });
      clock.restart();
      const Block block = LongestBlockUntil(start, [&finished] { return finished > 0; });
      const double ms = static_cast<double>(clock.elapsed());
      QObject::disconnect(counting);
      actionMs[name] = std::max(actionMs[name], ms);
      actionBlocked[name] = std::max(actionBlocked[name], block.blocked);
    }
  }
  for (const auto& [name, ms] : actionMs) {
    state.counters[name + "_ms"] = ms;
    state.counters["longest_blocked_" + name + "_ms"] = actionBlocked[name];
  }
  state.counters["load_ms"] = loadMs;
  state.counters["longest_blocked_load_ms"] = load.blocked;
  state.counters["longest_busy_load_ms"] = load.busy;
  state.counters["filter_ms"] = filterMs;
  state.counters["longest_blocked_filter_ms"] = filter.blocked;
  state.counters["longest_busy_filter_ms"] = filter.busy;
  state.counters["sort_url_ms"] = sortMs;
  state.counters["longest_blocked_sort_ms"] = sort.blocked;
  state.counters["longest_busy_sort_ms"] = sort.busy;
}
BENCHMARK(BM_HistoryPage)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
