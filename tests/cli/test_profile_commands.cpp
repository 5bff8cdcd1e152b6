// The console's "sites" and "history" commands over real run directories.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "app/success_log.h"
#include "cli/profile_commands.h"
#include "support/fake_ports.h"
#include "support/history_fixture.h"
#include "support/temp_dir.h"

namespace qc {
namespace {

// Holds a command's return value and everything it printed. History also fills it directly with
// status 2 and an error text when parsing or the profile lookup fails, and nothing is run in that
// case.
struct Output {
  int status = -1;
  std::string text;
};

// Runs `command` with a temporary file as its stdout.
template <typename Run>
Output Capture(Run run) {
  // std::tmpfile gives an unnamed read-write file that is removed when closed. The unique_ptr with
  // fclose as its deleter closes it on every return path, including when an expectation inside run
  // fails.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::tmpfile(), &std::fclose);
  Output output;
  output.status = run(file.get());
  // The command leaves the position at the end of what it wrote. Without rewinding, fread would
  // start at the end of the file and the captured text would always be empty.
  std::rewind(file.get());
  char buffer[4096];
  // Reads 4096-byte chunks until fread returns 0, appending exactly n bytes each time. A short
  // final chunk, or bytes such as control characters, are kept as written.
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0;) output.text.append(buffer, n);
  return output;
}

std::optional<std::string> Parse(std::vector<const char*> args, ProfileCommand& command) {
  // Puts a program name in front so the parser sees a real argv shape and skips element 0. The
  // result is an error text when the options are refused and nullopt when command was filled; the
  // tests rely on both.
  args.insert(args.begin(), "quillcast-cli");
  return ParseProfileCommand(static_cast<int>(args.size()), args.data(), command);
}

class ProfileCommands : public ::testing::Test {
 protected:
  // Sets up three profiles: the base directory itself and two folders under sites/.
  // three.example_8080's log is dated two days back, which is why the sites listing shows it with
  // that day and a count of 0 for today.
  void SetUp() override {
    test::WriteProfile(dir_.path(), "https://one.example/", today_, 7, 3);
    test::WriteProfile(dir_.File("sites/two.example"), "https://two.example/", today_, 7, 1);
    test::WriteProfile(dir_.File("sites/three.example_8080"), "http://three.example:8080/", today_ - 2, 7, 2);
  }

  // Follows the console's order: put the "history" verb first, parse, resolve --profile against
  // the base directory, then run with today_ passed in so the day window is fixed. A refused
  // option or an unknown profile gives status 2 without running the command.
  Output History(std::vector<const char*> args) {
    ProfileCommand command;
    args.insert(args.begin(), "history");
    if (auto error = Parse(args, command)) return {2, *error};
    const auto profile = ChosenProfileDirectory(dir_.path(), command.profile);
    if (!profile) return {2, "no profile"};
    return Capture([&](std::FILE* out) { return RunHistoryCommand(*profile, command, out, today_); });
  }

  test::TempDir dir_;
  // Noon of a fixed day in the clock's day units. today_ - 1 and today_ - 2 then land on the
  // previous days, well away from a date boundary.
  double today_ = test::ManualClock::At(2026, 3, 7, 12);
};

// Each row holds, separated by tabs, the folder name ("." for the base directory), the URL, the
// last push day and today's count. Rows are sorted by name, so "." comes first and "three" comes
// before "two".
TEST_F(ProfileCommands, SitesListsEveryProfileWithItsLastPushAndTodaysCount) {
  const Output out = Capture([&](std::FILE* file) { return RunSitesCommand(dir_.path(), file, today_); });
  EXPECT_EQ(out.status, 0);
  EXPECT_EQ(out.text,
            ".\thttps://one.example/\t2026-03-07\t3\n"
            "three.example_8080\thttp://three.example:8080/\t2026-03-05\t0\n"
            "two.example\thttps://two.example/\t2026-03-07\t1\n");
}

TEST_F(ProfileCommands, HistoryCountsPerDayOrListsMatchingUrls) {
  Output out = History({"--days", "3"});
  // The window ends at today and lists the oldest day first, one line per day.
  EXPECT_EQ(out.text, "2026-03-05 5\n2026-03-06 4\n2026-03-07 3\n");
  // A profile can be chosen by its URL, matched without regard to letter case. --days also takes
  // the joined =value form. CSV adds a header and ends each line with CRLF.
  out = History({"--days=2", "--profile", "https://TWO.example/", "--csv"});
  EXPECT_EQ(out.text, "date,count\r\n2026-03-06,2\r\n2026-03-07,1\r\n");
  // --grep matches without regard to case, since "D2/P1" finds a lowercase URL. It switches the
  // output from daily counts to date and URL.
  out = History({"--profile", "three.example_8080", "--grep", "D2/P1"});
  EXPECT_EQ(out.text, "2026-03-03 https://three.example:8080/d2/p1.html\n");
  // Default: 30 days, today's included.
  out = History({"--grep", "/p8.html", "--csv"});
  EXPECT_EQ(out.text, "date,url\r\n2026-03-01,https://one.example/d6/p8.html\r\n");
  // This status 2 comes from ChosenProfileDirectory finding no profile, not from the history
  // command.
  EXPECT_EQ(History({"--profile", "nowhere.example"}).status, 2);
}

TEST_F(ProfileCommands, HistoryQuotesUrlsForCsvAndReadsGbk) {
  test::WriteDailyLog(dir_.path(), today_, {"https://one.example/a,b?q=\"x\"", "https://one.example/新闻"});
  const Output out = History({"--days", "1", "--grep", "one", "--csv"});
  // The field holding a comma and quotes is wrapped in quotes, with each inner quote doubled. The
  // plain non-ASCII URL stays unquoted and comes back as the same UTF-8 text.
  EXPECT_EQ(out.text, "date,url\r\n2026-03-07,\"https://one.example/a,b?q=\"\"x\"\"\"\r\n2026-03-07,https://one.example/新闻\r\n");
}

// Names and log lines are anybody's text: a folder named with terminal
// escapes is listed with them replaced, a log line's escapes never reach
// the terminal, a spreadsheet formula is written as text, and only a log
// named for a real day counts as the last push.
TEST_F(ProfileCommands, HostileNamesAndLinesAreShownClean) {
  // The folder name holds ESC and BEL bytes. In the listing below, each of them is printed as "?".
  test::WriteProfile(dir_.File("sites/evil\x1b]0;owned\x07"), "https://evil.example/", today_, 1, 1);
  // These names end like a daily log, but their prefix is not a real calendar day. If any of them
  // were taken as a day, two.example's last push would no longer be today.
  for (const char* fake : {"zzzzzzzzzz推送成功日志.txt", "2026-02-30推送成功日志.txt", "9999-99-99推送成功日志.txt"}) {
    const std::string path = dir_.File(std::string("sites/two.example/") + fake);
    ASSERT_TRUE(test::WriteFileBytes(path, ">https://two.example/x<\r\n"));
  }
  const Output sites = Capture([&](std::FILE* file) { return RunSitesCommand(dir_.path(), file, today_); });
  EXPECT_EQ(sites.text,
            ".\thttps://one.example/\t2026-03-07\t3\n"
            "evil?]0;owned?\thttps://evil.example/\t2026-03-07\t1\n"
            "three.example_8080\thttp://three.example:8080/\t2026-03-05\t0\n"
            "two.example\thttps://two.example/\t2026-03-07\t1\n");

  // The first line mixes ESC, BEL and a two-byte control character. The second line starts with
  // "=", which a spreadsheet would run as a formula.
  test::WriteDailyLog(dir_.path(), today_, {"https://one.example/\x1b[2J\x07\xc2\x9b", "=cmd|' /C calc'!A0"});
  // Grepping for ESC itself still finds the line. Each control character is then printed as a
  // single "?", including the two-byte one.
  EXPECT_EQ(History({"--days", "1", "--grep", "\x1b"}).text, "2026-03-07 https://one.example/?[2J??\n");
  // A leading apostrophe makes spreadsheet programs treat the cell as text, not as a formula.
  EXPECT_EQ(History({"--days", "1", "--grep", "cmd", "--csv"}).text, "date,url\r\n2026-03-07,'=cmd|' /C calc'!A0\r\n");
}

// A day whose log is there but cannot be read is not shown as a day
// without pushes: the run says so and ends with status 1; the other days
// are still counted.
TEST_F(ProfileCommands, HistorySaysWhenADaysLogCannotBeRead) {
  const std::string yesterday = SuccessLogPath(dir_.path(), today_ - 1);
  // A directory put in place of yesterday's log makes that day's log present but unreadable.
  std::filesystem::remove(yesterday);
  std::filesystem::create_directory(yesterday);
  const Output out = History({"--days", "3"});
  EXPECT_EQ(out.status, 1);
  EXPECT_EQ(out.text, "2026-03-05 5\n2026-03-06 0\n2026-03-07 3\n");
  // With one day, the window is today only, so the unreadable day falls outside it and the status
  // is 0.
  EXPECT_EQ(History({"--days", "1"}).status, 0);
}

TEST(ProfileCommandLine, BadOptionsAreRefused) {
  // Refused cases: a day count outside 1 to 365 or not a number, --grep without a value, a value
  // given to --csv, an unknown option, and options that the sites command does not take.
  const std::vector<std::vector<const char*>> refused = {
      {"history", "--days", "0"}, {"history", "--days", "366"}, {"history", "--days", "x"},
      {"history", "--grep"},      {"sites", "--grep", "x"},    {"history", "--csv=1"},
      {"history", "--bogus"},     {"sites", "--profile", "a"},
  };
  for (const auto& args : refused) {
    ProfileCommand command;
    // args.back() names the refused case in the failure message.
    EXPECT_TRUE(Parse(args, command)) << args.back();
  }
  ProfileCommand command;
  // 365 is the largest day count accepted, and --dir takes its value in the joined form.
  EXPECT_FALSE(Parse({"history", "--dir=/tmp", "--days", "365", "--csv"}, command));
  EXPECT_EQ(*command.dir, "/tmp");
  EXPECT_TRUE(command.csv);
}

}  // namespace
}  // namespace qc
