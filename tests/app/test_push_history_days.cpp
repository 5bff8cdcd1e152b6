#include <gtest/gtest.h>

#include <filesystem>

#include "app/push_history_days.h"
#include "support/fake_ports.h"
#include "support/history_fixture.h"
#include "support/temp_dir.h"

namespace qc {
namespace {

TEST(PushHistoryDays, CountsPerDayMatchTheFilesAndMissingDaysCountZero) {
  test::TempDir dir;
  const double today = test::ManualClock::At(2026, 3, 7, 12);
  test::WriteProfile(dir.path(), "https://one.example/", today, 7, 3);
  // A hand-edited line, a blank one and LF line ends are read as the
  // program reads them: only ">url<" lines are entries.
  test::WriteFileBytes(dir.File("2026-02-20推送成功日志.txt"), "\n>https://one.example/old<\nnot an entry\n\n><");

  PushHistoryDays history;
  history.Load(dir.path(), today, 30);
  ASSERT_EQ(history.Days().size(), 30u);
  EXPECT_EQ(history.Days().front().date, "2026-02-06");
  EXPECT_EQ(history.Days().back().date, "2026-03-07");
  for (int back = 0; back < 7; ++back) EXPECT_EQ(history.Days()[29 - back].count, 3 + back) << back;
  EXPECT_EQ(history.Days()[14].date, "2026-02-20");
  EXPECT_EQ(history.Days()[14].count, 1);
  EXPECT_EQ(history.Days()[15].count, 0);
  EXPECT_EQ(history.Count(), 1u + 3 + 4 + 5 + 6 + 7 + 8 + 9);
  // Oldest first, each file in its order.
  EXPECT_EQ(history.Url(0), "https://one.example/old");
  EXPECT_EQ(history.DateOf(1), "2026-03-01");
  EXPECT_EQ(history.Url(1), "https://one.example/d6/p0.html");
  EXPECT_EQ(history.Url(history.Count() - 1), "https://one.example/d0/p2.html");

  history.Load(dir.path(), today, 1);
  EXPECT_EQ(history.Count(), 3u);
  history.Load(dir.path(), today, 0);  // at least today
  EXPECT_EQ(history.Days().size(), 1u);
}

TEST(PushHistoryDays, MatchingFindsEachEntryOnceInAnyCaseAndReadsGbk) {
  test::TempDir dir;
  const double today = test::ManualClock::At(2026, 3, 7, 12);
  test::WriteDailyLog(dir.path(), today - 1,
                      {"https://a.example/新闻/1.html", "https://a.example/News/news.html", "https://a.example/x"});
  test::WriteDailyLog(dir.path(), today, {"https://a.example/NEWS", "https://a.example/y"});
  PushHistoryDays history;
  history.Load(dir.path(), today, 2);
  EXPECT_EQ(history.Url(0), "https://a.example/新闻/1.html");

  const struct {
    const char* needle;
    std::vector<std::uint32_t> rows;
  } cases[] = {
      {"news", {1, 3}},  // twice in one URL: one row
      {"新闻", {0}},
      {"", {0, 1, 2, 3, 4}},
      {"html\nhttps", {}},  // never across two entries
      {"example/x", {2}},
      {"zzz", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(history.Matching(c.needle), c.rows) << c.needle;

  std::atomic<bool> cancelled{true};
  EXPECT_TRUE(history.Matching("a.example", &cancelled).empty());
}

// What a spreadsheet would run as a formula is written as text.
TEST(PushHistoryDays, CsvNeutralisesFormulas) {
  struct Case {
    std::string field;
    std::string written;
  };
  const Case cases[] = {
      {"=HYPERLINK(\"http://evil.example/\")", "\"'=HYPERLINK(\"\"http://evil.example/\"\")\""},
      {"=1+2", "'=1+2"},
      {"+1", "'+1"},
      {"-2", "'-2"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"\tx", "'\tx"},
      {"\r=1", "\"'\r=1\""},
      {"=a,b", "\"'=a,b\""},
      // Only the first character counts.
      {"https://a.example/?q=-1", "https://a.example/?q=-1"},
      {"2026-03-07", "2026-03-07"},
      {"", ""},
  };
  for (const Case& c : cases) {
    std::string csv;
    AppendCsvField(csv, c.field);
    EXPECT_EQ(csv, c.written) << c.field;
  }
}

// A log read piece by piece gives the entries a whole read gives: lines
// across the pieces' edges, LF alone, a line too long to be an entry, the
// end at a zero byte; a log that is there but cannot be read says so.
TEST(PushHistoryDays, EntriesAreReadPieceByPieceWithoutHoldingTheLog) {
  test::TempDir dir;
  std::string log;
  std::vector<std::string> expected;
  for (int i = 0; i < 5000; ++i) {
    expected.push_back("https://a.example/" + std::string(static_cast<std::size_t>(i % 97), 'x') + std::to_string(i));
    log += (i % 3 == 0 ? "\n>" : "\r\n>") + expected.back() + "<";
  }
  log += "\r\n>" + std::string(kLongestHistoryEntry + 10, 'y') + "<\r\n>https://a.example/last<";
  expected.push_back("https://a.example/last");
  log += std::string("\r\n>https://a.example/after-zero\0<\r\n>https://a.example/gone<", 59);
  ASSERT_TRUE(test::WriteFileBytes(dir.File("log.txt"), log));
  std::vector<std::string> read;
  ASSERT_TRUE(ForEachDailyLogEntry(dir.File("log.txt"), [&](std::string_view url) { read.emplace_back(url); }));
  EXPECT_EQ(read, expected);

  std::string whyNot;
  EXPECT_TRUE(ForEachDailyLogEntry(dir.File("missing.txt"), [](std::string_view) { FAIL(); }, &whyNot));
  std::filesystem::create_directory(dir.File("folder.txt"));
  EXPECT_FALSE(ForEachDailyLogEntry(dir.File("folder.txt"), [](std::string_view) {}, &whyNot));
  EXPECT_EQ(whyNot, "Is a directory");
}

TEST(PushHistoryDays, CsvQuotesCommasQuotesAndLineBreaks) {
  std::string csv;
  AppendCsvRow(csv, {"2026-03-07", "https://a.example/?a=1,b=\"2\""});
  AppendCsvRow(csv, {"plain", "two\r\nlines", ""});
  EXPECT_EQ(csv,
            "2026-03-07,\"https://a.example/?a=1,b=\"\"2\"\"\"\r\n"
            "plain,\"two\r\nlines\",\r\n");
}

}  // namespace
}  // namespace qc
