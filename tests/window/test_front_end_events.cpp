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
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "app/activity_log.h"
#include "app/success_log.h"
#include "base/file_io.h"
#include "cli/console_printer.h"
#include "engine/crawl_task.h"
#include "support/engine_world.h"
#include "support/fake_indexnow.h"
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
  void OnTargetOutcome(const TargetOutcome& outcome) override {
    for (TaskEvents* sink : sinks_) sink->OnTargetOutcome(outcome);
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
  world.settings.depth = 2;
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

// The colour the window gives a log line: none (the box's own), or the
// foreground of the highlighter's format over it.
std::optional<QColor> ShownColour(const QTextBlock& block) {
  const QList<QTextLayout::FormatRange> formats = block.layout()->formats();
  if (formats.isEmpty()) return std::nullopt;
  return formats.front().format.foreground().color();
}

std::optional<QColor> ExpectedColour(LogKind kind) {
  switch (kind) {
    case LogKind::Failure: return QColor(0xc0, 0, 0);
    case LogKind::Warning: return QColor(0xa0, 0x50, 0);
    case LogKind::Skipped: return QColor(0x70, 0x70, 0x70);
    default: return std::nullopt;
  }
}

// Outcomes of every kind at both targets: pushed, refused by the
// interface, skipped as pushed earlier today, refused by IndexNow. The
// window's log colours each line by the kind its entry was made with (a
// URL with 失败 in it is no failure), and the window's summary and the
// quiet console's count both targets alike.
TEST(FrontEndEvents, LogColoursFollowKindsAndBothSummariesCountEveryTarget) {
  test::EngineWorld world;
  test::FakeIndexNow indexNow;
  ASSERT_TRUE(indexNow.Start());
  indexNow.SetReplies({test::FakeIndexNow::Reply(403)});
  const std::string key = "quillcastkey123";
  world.site.Page("/" + key + ".txt", key + "\r\n", "text/plain");
  world.site.Page("/", "<a href=\"/a.html\">a</a><a href=\"/b.html\">b</a><a href=\"/c.html\">c</a>"
                       "<a href=\"/失败.html\">d</a>");
  for (const char* page : {"/a.html", "/b.html", "/c.html", "/失败.html"}) world.site.Page(page, "<p>x</p>");
  world.settings.indexNow = {true, key, {}, indexNow.Endpoint()};
  world.push.SetReplies([&](const test::FakePushApi::Push& push) {
    if (push.body == world.Url("/b.html")) return test::FakePushApi::Reply{R"({"error":400,"message":"not_valid"})", "application/json", 400};
    return test::FakePushApi::Reply{R"({"remain":77,"success":1})"};
  });
  const Text pushedToday = Utf8ToText(world.Url("/c.html"));
  ASSERT_TRUE(RecordPushSuccess(world.state, world.clock, SuccessLogEntry(pushedToday)));

  test::TempDir out;
  const std::string printed = out.File("stdout.txt");
  FILE* stream = std::fopen(printed.c_str(), "w");
  ASSERT_NE(stream, nullptr);
  ConsolePrinter console(stream, true, [] {});
  QPlainTextEdit log;
  QLabel status, progress, success, submitted, remain;
  QPushButton start;
  QCheckBox filterIndexed;
  TaskView view({&log, &status, &start, &progress, &success, &submitted, &remain, &filterIndexed}, nullptr);
  TaskEventSignals eventSignals;
  view.Connect(eventSignals);
  FanOut fanOut({&world.events, &console, &eventSignals});
  CrawlTask task(world.state, {fanOut, world.prompter, world.clock}, TaskOptions{5000, 5});
  ASSERT_FALSE(task.Start(world.settings).has_value());
  task.Wait();
  QApplication::processEvents();
  view.Flush();
  console.PrintSummary();
  std::fclose(stream);

  // Line for line, each entry's line (then an empty one) in its kind's colour.
  const std::vector<test::RecordingEvents::Event> events = world.events.Events();
  std::vector<LogEntry> entries;
  for (const auto& event : events) {
    if (event.kind == test::RecordingEvents::Kind::Log) entries.push_back(event.log);
  }
  ASSERT_EQ(log.document()->blockCount(), static_cast<int>(2 * entries.size()));
  std::map<std::string, LogKind> kindOf;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const QTextBlock block = log.document()->findBlockByNumber(static_cast<int>(2 * i));
    EXPECT_EQ(ShownColour(block), ExpectedColour(entries[i].kind)) << Utf8(block.text());
    kindOf[TextToUtf8(entries[i].message)] = entries[i].kind;
  }
  const std::string failedUrl = world.Url("/失败.html");
  const std::string c = world.Url("/c.html");
  const std::string b = world.Url("/b.html");
  const std::pair<std::string, LogKind> expected[] = {
      {"开始推送【" + failedUrl + "】", LogKind::Info},
      {"推送【" + failedUrl + "】成功", LogKind::Success},
      {"【" + c + "】今日已推送成功,无需重复提交", LogKind::Skipped},
      {"推送【" + c + "】失败", LogKind::Skipped},
      {"原因：今日已推送成功", LogKind::Skipped},
      {"推送【" + b + "】失败", LogKind::Failure},
      {"原因：not_valid", LogKind::Failure},
      {"IndexNow：提交4条，失败（IndexNow 403: key not valid）", LogKind::Failure},
      {"IndexNow：请求1次，成功0条，失败4条，今日已提交0条", LogKind::Warning},
  };
  for (const auto& [line, kind] : expected) {
    ASSERT_TRUE(kindOf.contains(line)) << line;
    EXPECT_EQ(kindOf[line], kind) << line;
  }

  // The summaries: Baidu's counts and IndexNow's lines, the same in both.
  const TaskSummary summary = view.Summary();
  EXPECT_EQ(summary.pushed, 2u);
  EXPECT_EQ(summary.failed, 1u);
  EXPECT_EQ(summary.alreadyPushed, 1u);
  EXPECT_EQ(summary.AllFailures(), 5u);
  const QStringList windowLines = SummaryLines(summary);
  std::string bytes;
  ASSERT_EQ(ReadWholeFile(printed, bytes, 1 << 20, nullptr), ReadStatus::Ok);
  const std::vector<std::string> consoleLines = Lines(bytes);
  const std::vector<std::string> indexNowLines{"IndexNow提交成功条数：0，失败：4，今日已提交：0",
                                               "IndexNow失败原因【IndexNow 403: key not valid】：4"};
  for (const std::string& line : indexNowLines) {
    EXPECT_TRUE(windowLines.contains(QString::fromStdString(line))) << line;
    EXPECT_NE(std::find(consoleLines.begin(), consoleLines.end(), line), consoleLines.end()) << line << "\n" << bytes;
  }
  EXPECT_TRUE(windowLines.contains(QStringLiteral("推送成功：2，推送失败：1，今日已推送跳过：1，未发送：0")));
  const PushCounters counters = console.Counters();
  EXPECT_EQ(counters.succeeded, summary.pushed);
  EXPECT_EQ(counters.submitted, summary.Total());
  // A quiet console prints no log line, only the results.
  EXPECT_EQ(bytes.find("开始推送"), std::string::npos);
}

}  // namespace
}  // namespace qc

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
