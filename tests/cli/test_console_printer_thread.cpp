// The console's printer of task events, writing to files the test reads
// back (and to /dev/full, a disk that is always full).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "base/encoding.h"
#include "cli/console_printer.h"
#include "support/fake_ports.h"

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

}  // namespace
}  // namespace qc
