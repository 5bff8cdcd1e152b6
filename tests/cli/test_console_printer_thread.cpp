// The console's printer of task events, writing to files the test reads
// back (and to /dev/full, a disk that is always full).
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "base/encoding.h"
#include "cli/console_printer.h"
#include "cli/terminal_bytes.h"
#include "support/fake_ports.h"
#include "support/temp_dir.h"

namespace qc {
namespace {

// A stream the test reads back.
class Capture {
 public:
  Capture() : file_(std::tmpfile()) {}
  ~Capture() {
    if (file_) std::fclose(file_);
  }
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  FILE* stream() const { return file_; }
  std::string Written() const {
    std::fflush(file_);
    std::rewind(file_);
    std::string text;
    for (int c = std::fgetc(file_); c != EOF; c = std::fgetc(file_)) text += static_cast<char>(c);
    return text;
  }

 private:
  FILE* file_;
};

class ConsolePrinterTest : public ::testing::Test {
 protected:
  // The day markers follow the locale; pin them to a Chinese one.
  void SetUp() override {
    setenv("LC_ALL", "zh_CN.UTF-8", 1);
    ASSERT_NE(out.stream(), nullptr);
  }
  void TearDown() override { unsetenv("LC_ALL"); }

  static LogEntry Entry(const std::string& utf8) {
    return {test::ManualClock::At(2022, 1, 10, 15, 4, 5), Utf8ToText(utf8)};
  }

  bool WrittenSoon(const std::string& text, std::size_t from = 0);

  Capture out;
};

TEST_F(ConsolePrinterTest, EachLogEntryIsOneUtf8LineOfTimeAndMessage) {
  struct Case {
    const char* message;
    const char* line;
  };
  const Case cases[] = {
      {"任务已开始！", "下午,03:04:05：任务已开始！"},
      // Line breaks would split an entry: those at the end go, those inside
      // become blanks.
      {"原因：a\r\nb\n\r\n", "下午,03:04:05：原因：a  b"},
      {"", "下午,03:04:05："},
  };
  int lost = 0;
  ConsolePrinter printer(out.stream(), false, [&lost] { ++lost; });
  std::string expected;
  for (const Case& c : cases) {
    printer.OnLog(Entry(c.message));
    expected += std::string(c.line) + "\n";
  }
  EXPECT_EQ(out.Written(), expected);
  EXPECT_EQ(lost, 0);
  EXPECT_FALSE(printer.OutputLost());
}

TEST_F(ConsolePrinterTest, QuietPrintsTheResultsButNoLogEntry) {
  ConsolePrinter printer(out.stream(), true, {});
  printer.OnLog(Entry("任务已开始！"));
  EXPECT_TRUE(printer.PrintResult("2999"));
  printer.OnLog(Entry("推送【x】成功"));
  EXPECT_EQ(out.Written(), "2999\n");
}

// Before any push the summary shows the labels as the window does at its
// start; a remaining count the interface left out shows as nothing.
TEST_F(ConsolePrinterTest, TheSummaryShowsTheCountersThenTheFailuresByReason) {
  ConsolePrinter fresh(out.stream(), false, {});
  fresh.PrintSummary();
  EXPECT_EQ(out.Written(), "提交URL进度：0/0\n推送成功条数：0\n推送条数：0\n所剩配额数量：0\n");

  Capture after;
  ConsolePrinter printer(after.stream(), false, {});
  printer.OnCounters({1, 1, 2, Text("2998")});
  printer.OnCounters({4, 1, 5, Text()});
  const auto outcome = [](PushState state, const char* reason) {
    PushOutcome outcome;
    outcome.state = state;
    outcome.reason = Utf8ToText(reason);
    return outcome;
  };
  for (const PushOutcome& o : {outcome(PushState::Pushed, ""), outcome(PushState::NotSent, "推送已停止，未发送"),
                               outcome(PushState::Failed, "not_valid"), outcome(PushState::Failed, "not_valid")}) {
    printer.OnOutcome(o);
  }
  printer.PrintSummary();
  EXPECT_EQ(after.Written(),
            "提交URL进度：4/5\n推送成功条数：1\n推送条数：4\n所剩配额数量：\n"
            "失败原因【not_valid】：2\n失败原因【推送已停止，未发送】：1\n");
  // The outcomes stay for the report, in the order they came.
  const auto outcomes = printer.Outcomes();
  ASSERT_EQ(outcomes.size(), 4u);
  EXPECT_EQ(outcomes[1].state, PushState::NotSent);

  // Every push refused for one cause: the last line says so, and what to
  // check; the same whether every outcome is kept or only those the
  // summary names (a run without a report).
  for (const bool keepAll : {true, false}) {
    Capture refused;
    ConsolePrinter allFailed(refused.stream(), false, {});
    allFailed.KeepAllOutcomes(keepAll);
    for (int i = 0; i < 2; ++i) {
      PushOutcome o = outcome(PushState::Failed, "token is not valid");
      o.kind = FailureKind::TokenOrSite;
      allFailed.OnOutcome(o);
    }
    EXPECT_TRUE(allFailed.RefusedForTokenOrSite());
    allFailed.PrintSummary();
    const std::string written = refused.Written();
    EXPECT_NE(written.find("失败原因【token is not valid】：2\n全部推送均失败，原因：token is not valid。请检查"),
              std::string::npos)
        << written;
    allFailed.OnOutcome(outcome(PushState::Pushed, ""));
    EXPECT_FALSE(allFailed.RefusedForTokenOrSite());
    EXPECT_EQ(allFailed.Outcomes().size(), keepAll ? 3u : 2u);
  }
}

// stdout gone (`| head`, a full disk): the run is told once, whichever
// thread found out, and nothing more is written; the printer goes on
// keeping what the summary and the report need.
TEST_F(ConsolePrinterTest, ALostOutputIsReportedOnceAndNothingMoreIsWritten) {
  FILE* full = std::fopen("/dev/full", "w");
  if (!full) GTEST_SKIP() << "no /dev/full here";
  std::atomic<int> lost{0};
  {
    ConsolePrinter printer(full, false, [&lost] { ++lost; });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&printer] {
        for (int i = 0; i < 50; ++i) printer.OnLog(Entry("line"));
      });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(lost.load(), 1);
    EXPECT_TRUE(printer.OutputLost());
    EXPECT_FALSE(printer.PrintResult("2999"));
    printer.OnCounters({1, 1, 1, Text("9")});
    printer.OnOutcome(PushOutcome{});
    EXPECT_EQ(printer.Counters().remain, "9");
    EXPECT_EQ(printer.Outcomes().size(), 1u);
    EXPECT_EQ(lost.load(), 1);
  }
  // Quiet, the loss shows at the summary.
  ConsolePrinter quiet(full, true, [&lost] { ++lost; });
  quiet.OnLog(Entry("line"));
  EXPECT_FALSE(quiet.OutputLost());
  quiet.PrintSummary();
  EXPECT_TRUE(quiet.OutputLost());
  EXPECT_EQ(lost.load(), 2);
  std::fclose(full);
}

// Buffered output (a file or a pipe): the same bytes as line by line, a
// line to another stream of the same file after the lines buffered before
// it, and a reader that goes away ends the run without waiting for a line
// to find out.
TEST_F(ConsolePrinterTest, BufferedLinesKeepTheirBytesAndOrder) {
  Capture plain;
  {
    ConsolePrinter printer(plain.stream(), false, {});
    for (int i = 0; i < 3000; ++i) printer.OnLog(Entry("推送【http://x/" + std::to_string(i) + "】成功"));
  }
  const std::string path = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/qc_buffered_" +
                           std::to_string(::getpid()) + ".txt";
  std::remove(path.c_str());
  FILE* logStream = std::fopen(path.c_str(), "a");
  FILE* errorStream = std::fopen(path.c_str(), "a");  // stderr on the same file
  ASSERT_TRUE(logStream && errorStream);
  std::setvbuf(logStream, nullptr, _IOFBF, 1 << 16);
  {
    ConsolePrinter printer(logStream, false, {});
    printer.StartBuffering();
    for (int i = 0; i < 3000; ++i) printer.OnLog(Entry("推送【http://x/" + std::to_string(i) + "】成功"));
    EXPECT_TRUE(printer.EndBuffering());
  }
  ConsolePrinter printer(logStream, false, {});
  printer.StartBuffering();
  printer.OnLog(Entry("a"));
  PrintLine(errorStream, "error");
  printer.OnLog(Entry("b"));
  EXPECT_TRUE(printer.EndBuffering());
  std::fclose(logStream);
  std::fclose(errorStream);
  const std::string written = test::ReadFileBytes(path);
  std::remove(path.c_str());
  EXPECT_EQ(written, plain.Written() + "下午,03:04:05：a\nerror\n下午,03:04:05：b\n");
}

TEST_F(ConsolePrinterTest, AReaderThatGoesAwayEndsTheBufferedOutput) {
  // As the program does: a write to the pipe fails instead of killing us.
  signal(SIGPIPE, SIG_IGN);
  int ends[2] = {-1, -1};
  ASSERT_EQ(pipe(ends), 0);
  FILE* stream = fdopen(ends[1], "w");
  ASSERT_NE(stream, nullptr);
  std::atomic<bool> lost{false};
  {
    ConsolePrinter printer(stream, false, [&lost] { lost = true; });
    printer.StartBuffering();
    printer.OnLog(Entry("line"));
    close(ends[0]);
    // No further line: the printer's own thread sees the reader gone.
    for (int waited = 0; waited < 30000 && !lost.load(); ++waited) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(lost.load());
    EXPECT_FALSE(printer.EndBuffering());
    EXPECT_FALSE(printer.PrintResult("2999"));
  }
  std::fclose(stream);
}

// A dry run: the URLs that would be pushed, and only those, on their own
// stream in the order told; the summary counts no such URL as a failure.
TEST_F(ConsolePrinterTest, ADryRunListsTheUrlsToPushOnTheirOwnStream) {
  Capture list;
  ConsolePrinter printer(out.stream(), false, {});
  printer.ListUrlsTo(list.stream());
  const auto outcome = [](const char* url, UrlVerdict verdict) {
    PushOutcome outcome;
    outcome.url = Utf8ToText(url);
    outcome.state = verdict.state;
    outcome.reason = verdict.reason;
    return outcome;
  };
  printer.OnLog(Entry("预览：不发送推送，不写入推送成功日志"));
  for (const PushOutcome& o : {outcome("http://x/a", WouldPushVerdict()), outcome("http://x/b", AlreadyPushedVerdict()),
                               outcome("http://x/例", WouldPushVerdict())}) {
    printer.OnOutcome(o);
  }
  printer.OnCounters({3, 0, 3, Text()});
  printer.PrintSummary();
  EXPECT_EQ(list.Written(), "http://x/a\nhttp://x/例\n");
  EXPECT_EQ(out.Written(),
            "下午,03:04:05：预览：不发送推送，不写入推送成功日志\n"
            "提交URL进度：3/3\n推送成功条数：0\n推送条数：3\n所剩配额数量：\n失败原因【今日已推送成功】：1\n");
}

// Log lines from several threads, the status line redrawn beside them on
// the same terminal: no line is written over the status line, it is
// redrawn at most 10 times a second, and it is gone at the end.
// Whether `text` shows in what is written after its first `from` bytes
// within a few seconds.
bool ConsolePrinterTest::WrittenSoon(const std::string& text, std::size_t from) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (out.Written().find(text, from) == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

TEST_F(ConsolePrinterTest, TheStatusLineIsErasedBeforeEveryLineAndAtTheEnd) {
  ConsolePrinter printer(out.stream(), false, {});
  const auto start = std::chrono::steady_clock::now();
  printer.StartStatusLine(out.stream());
  // The first draw comes before any event: waited for, not raced.
  ASSERT_TRUE(WrittenSoon("req/s"));
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&printer] {
      for (std::size_t i = 1; i <= 40; ++i) {
        printer.OnProgress({1, i, 40, i / 2});
        if (i % 4 == 0) printer.OnLog(Entry("line"));
        if (i % 10 == 0) printer.OnCounters({i / 10, i / 20, 4, Text("9")});
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    });
  }
  for (auto& thread : threads) thread.join();
  PrintLine(out.stream(), "main");
  // A redraw after the last event, however slowly the machine runs.
  ASSERT_TRUE(WrittenSoon("pushed 4/4 ok 2 failed 0", out.Written().rfind("main\n")));
  printer.EndStatusLine();
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  printer.PrintSummary();

  const test::TerminalBytes screen = test::ReadTerminal(out.Written());
  EXPECT_FALSE(screen.malformed);
  EXPECT_EQ(screen.writtenOverStatus, 0);
  EXPECT_FALSE(screen.statusLeft);
  ASSERT_EQ(screen.lines.size(), 30u + 1 + 4);
  for (std::size_t i = 0; i < 30; ++i) EXPECT_EQ(screen.lines[i], "下午,03:04:05：line") << i;
  EXPECT_EQ(screen.lines[30], "main");
  EXPECT_EQ(screen.lines[31], "提交URL进度：4/4");
  ASSERT_GE(screen.draws.size(), 2u);
  EXPECT_LE(screen.draws.size(), static_cast<std::size_t>(took.count() / 100 + 1));
  EXPECT_EQ(screen.draws.front(), "0.0 req/s | 0:00");
  EXPECT_NE(screen.draws.back().find("level 1 | checked 40/40 | accepted 20 | pushed 4/4 ok 2 failed 0"),
            std::string::npos)
      << screen.draws.back();
}

}  // namespace
}  // namespace qc
