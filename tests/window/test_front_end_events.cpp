// One task, three front ends: the same events reach a recorder, the
// console's printer and the window's view in one order with one content.
// The task's sink fans each event out to all three as it comes, so what
// differs can only be what a front end does with them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/activity_log.h"
#include "base/file_io.h"
#include "cli/console_printer.h"
#include "engine/crawl_task.h"
#include "support/engine_world.h"
#include "window/qt_text.h"
#include "window/task_event_signals.h"
#include "window/task_view.h"

namespace qc {
namespace {

// Every event, to every sink, in the order it came.
class FanOut final : public TaskEvents {
 public:
  explicit FanOut(std::vector<TaskEvents*> sinks) : sinks_(std::move(sinks)) {}
  void OnLog(const LogEntry& entry) override {
    for (TaskEvents* sink : sinks_) sink->OnLog(entry);
  }
  void OnStateChanged(TaskState state) override {
    for (TaskEvents* sink : sinks_) sink->OnStateChanged(state);
  }
  void OnCounters(const PushCounters& counters) override {
    for (TaskEvents* sink : sinks_) sink->OnCounters(counters);
  }
  void OnOutcome(const PushOutcome& outcome) override {
    for (TaskEvents* sink : sinks_) sink->OnOutcome(outcome);
  }
  void OnProgress(const CrawlProgress& progress) override {
    for (TaskEvents* sink : sinks_) sink->OnProgress(progress);
  }
  void OnFilterIndexedOff() override {
    for (TaskEvents* sink : sinks_) sink->OnFilterIndexedOff();
  }

 private:
  std::vector<TaskEvents*> sinks_;
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::string Utf8(const QString& text) { return text.toStdString(); }

TEST(FrontEndEvents, ConsoleWindowAndRecorderShowOneStream) {
  test::EngineWorld world;
  world.site.Page("/", "<a href=\"/a.html\">a</a><a href=\"/b.html\">b</a><a href=\"/gone.html\">x</a>");
  world.site.Page("/a.html", "<a href=\"/a1.html\">a1</a>");
  world.site.Page("/b.html", "<p>b</p>");
  world.site.Page("/a1.html", "<p>a1</p>");
  world.settings.depth = "2";
  // One URL refused by the interface, so that a failure and its reason
  // travel too.
  world.push.SetReplies([&](const test::FakePushApi::Push& push) {
    if (push.body == world.Url("/b.html")) return test::FakePushApi::Reply{R"({"error":400,"message":"not_valid"})", "application/json", 400};
    return test::FakePushApi::Reply{R"({"remain":77,"success":1})"};
  });

  // The console's printer writes to a file the test reads back.
  test::TempDir out;
  const std::string printed = out.File("stdout.txt");
  FILE* stream = std::fopen(printed.c_str(), "w");
  ASSERT_NE(stream, nullptr);
  ConsolePrinter console(stream, false, [] {});

  // The window's view over real widgets, fed through queued signals.
  QPlainTextEdit log;
  QLabel status, progress, success, submitted, remain;
  QPushButton start;
  QCheckBox filterIndexed;
  TaskView view({&log, &status, &start, &progress, &success, &submitted, &remain, &filterIndexed}, nullptr);
  TaskEventSignals eventSignals;
  view.Connect(eventSignals);
  QSignalSpy states(&eventSignals, &TaskEventSignals::stateChanged);

  test::RecordingEvents& recorder = world.events;
  FanOut fanOut({&recorder, &console, &eventSignals});
  CrawlTask task(world.state, {fanOut, world.prompter, world.clock}, TaskOptions{5000, 5});
  ASSERT_FALSE(task.Start(world.settings).has_value());
  task.Wait();
  // Everything the worker queued reaches the window thread, then the view.
  QApplication::processEvents();
  view.Flush();
  std::fclose(stream);

  // The log: the recorder's entries as "time：message", line for line.
  std::vector<std::string> expected;
  for (const Text& line : Lines(recorder.LogText())) {
    if (line != "\r") expected.push_back(TextToUtf8(line.back() == '\r' ? line.substr(0, line.size() - 1) : line));
  }
  ASSERT_GT(expected.size(), 10u);
  std::string bytes;
  ASSERT_EQ(ReadWholeFile(printed, bytes, 1 << 20, nullptr), ReadStatus::Ok);
  EXPECT_EQ(Lines(bytes), expected);
  EXPECT_EQ(Lines(Utf8(log.toPlainText())), expected);
  EXPECT_EQ(Utf8(status.text()), expected.back());

  // The states, in the order each front end heard them.
  std::vector<TaskState> heard;
  for (const QList<QVariant>& arguments : states) heard.push_back(arguments.at(0).value<TaskState>());
  EXPECT_EQ(heard, recorder.States());
  EXPECT_EQ(recorder.States(), (std::vector<TaskState>{TaskState::Crawling, TaskState::Pushing, TaskState::Idle}));
  EXPECT_EQ(start.text(), ToQString(CaptionIdle()));

  // The counters and the outcomes.
  const CounterTexts labels = recorder.CounterLabels();
  EXPECT_EQ(progress.text(), ToQString(labels.progress));
  EXPECT_EQ(success.text(), ToQString(labels.success));
  EXPECT_EQ(submitted.text(), ToQString(labels.submitted));
  EXPECT_EQ(remain.text(), ToQString(labels.remain));
  EXPECT_EQ(TextToUtf8(labels.success), "推送成功条数：2");
  const PushCounters counters = console.Counters();
  EXPECT_EQ(CounterTextsOf(counters).progress, labels.progress);
  EXPECT_EQ(counters.remain, recorder.Counters().remain);
  const std::vector<PushOutcome> outcomes = console.Outcomes();
  const std::vector<PushOutcome> recorded = recorder.Outcomes();
  ASSERT_EQ(outcomes.size(), recorded.size());
  ASSERT_EQ(recorded.size(), 3u);
  for (std::size_t i = 0; i < recorded.size(); ++i) {
    EXPECT_EQ(outcomes[i].url, recorded[i].url);
    EXPECT_EQ(outcomes[i].state, recorded[i].state);
    EXPECT_EQ(outcomes[i].reason, recorded[i].reason);
    EXPECT_EQ(outcomes[i].level, recorded[i].level);
  }
}

}  // namespace
}  // namespace qc

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
