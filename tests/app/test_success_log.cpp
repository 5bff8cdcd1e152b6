#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "app/app_state.h"
#include "support/fake_ports.h"
#include "app/success_log.h"
#include "support/temp_dir.h"
#include "base/text_search.h"

namespace qc {
namespace {

std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(SuccessLog, FileIsNamedByDateAndHoldsGbkEntriesWrittenWhole) {
  test::TempDir dir;
  AppState state;
  state.runDirectory = dir.path();
  test::ManualClock clock(test::ManualClock::At(2026, 3, 7, 15, 4, 5));
  LoadTodaySuccessLog(state, clock);
  EXPECT_EQ(state.todaySuccessLog.text(), "");

  const Text chinese = Utf8ToText("http://a.example/中文.html");
  RecordPushSuccess(state, clock, ">http://a.example/x<");
  RecordPushSuccess(state, clock, ">" + chinese + "<");

  const std::string path = dir.File("2026-03-07推送成功日志.txt");
  EXPECT_EQ(SuccessLogPath(dir.path(), clock.Now()), path);
  EXPECT_EQ(test::ReadFileBytes(path), "\r\n>http://a.example/x<\r\n>" + chinese + "<");
  EXPECT_EQ(chinese.substr(chinese.size() - 9), "\xD6\xD0\xCE\xC4.html");  // GBK, not UTF-8
  // The temporary file of each write was renamed away.
  EXPECT_EQ(FilesIn(dir.path()), std::vector<std::string>{"2026-03-07推送成功日志.txt"});
}

TEST(SuccessLog, ANewDayStartsFromThatDaysFile) {
  test::TempDir dir;
  ASSERT_TRUE(test::WriteFileBytes(dir.File("2026-03-07推送成功日志.txt"), "\r\n>http://a/1<"));
  ASSERT_TRUE(test::WriteFileBytes(dir.File("2026-03-06推送成功日志.txt"), "\r\n>http://a/old<"));
  AppState state;
  state.runDirectory = dir.path();
  test::ManualClock clock(test::ManualClock::At(2026, 3, 7, 23, 59, 59));
  LoadTodaySuccessLog(state, clock);
  EXPECT_TRUE(state.todaySuccessLog.Contains("http://a/1"));
  EXPECT_FALSE(state.todaySuccessLog.Contains("http://a/old"));

  // After midnight yesterday's pushes no longer count, and the new day's
  // file holds the new day's entries only.
  clock.Set(test::ManualClock::At(2026, 3, 8, 0, 0, 1));
  RefreshTodaySuccessLog(state, clock);
  EXPECT_FALSE(state.todaySuccessLog.Contains("http://a/1"));
  ASSERT_TRUE(RecordPushSuccess(state, clock, ">http://a/2<"));
  EXPECT_EQ(test::ReadFileBytes(dir.File("2026-03-08推送成功日志.txt")), "\r\n>http://a/2<");
  EXPECT_EQ(test::ReadFileBytes(dir.File("2026-03-07推送成功日志.txt")), "\r\n>http://a/1<");
  // A record made across midnight without a lookup first goes to the new day too.
  clock.Set(test::ManualClock::At(2026, 3, 9, 0, 0, 1));
  ASSERT_TRUE(RecordPushSuccess(state, clock, ">http://a/3<"));
  EXPECT_EQ(test::ReadFileBytes(dir.File("2026-03-09推送成功日志.txt")), "\r\n>http://a/3<");
  EXPECT_FALSE(state.todaySuccessLog.Contains("http://a/2"));
}

// Only what is on disk counts as pushed today: an entry the disk did not
// take stays out of memory too, alone or in a group.
TEST(SuccessLog, AnEntryTheDiskDidNotTakeIsNotKeptInMemory) {
  AppState state;
  state.runDirectory = "/nonexistent-qc-dir/sub";
  test::ManualClock clock(test::ManualClock::At(2026, 3, 7));
  std::string whyNot;
  EXPECT_FALSE(RecordPushSuccess(state, clock, ">http://a/x<", &whyNot));
  EXPECT_EQ(whyNot, "No such file or directory");
  EXPECT_FALSE(RecordPushSuccesses(state, clock, {">http://a/y<", ">http://a/z<"}, &whyNot));
  for (const char* url : {"http://a/x", "http://a/y", "http://a/z"}) EXPECT_FALSE(state.todaySuccessLog.Contains(url));
}

// The file is kept open between appends. Removed, renamed away, or
// replaced by another file (an editor's save, a restored copy), it is let go: the next entries
// go to the file under the day's name, read whole first; a symbolic link
// put there is refused as before.
TEST(SuccessLog, AFileRemovedOrReplacedUnderUsGetsTheNextEntries) {
  test::TempDir dir;
  test::ManualClock clock(test::ManualClock::At(2026, 3, 7, 12, 0, 0));
  AppState state;
  state.runDirectory = dir.path();
  LoadTodaySuccessLog(state, clock);
  const std::string path = SuccessLogPath(dir.path(), clock.Now());
  ASSERT_TRUE(RecordPushSuccess(state, clock, ">http://a/1<"));

  std::filesystem::remove(path);
  ASSERT_TRUE(RecordPushSuccess(state, clock, ">http://a/2<"));
  EXPECT_EQ(test::ReadFileBytes(path), "\r\n>http://a/2<");
  EXPECT_FALSE(state.todaySuccessLog.Contains("http://a/1"));

  ASSERT_TRUE(test::WriteFileBytes(dir.File("copy.txt"), "\r\n>http://a/0<"));
  std::filesystem::rename(dir.File("copy.txt"), path);
  RefreshTodaySuccessLog(state, clock);
  EXPECT_TRUE(state.todaySuccessLog.Contains("http://a/0"));
  EXPECT_FALSE(state.todaySuccessLog.Contains("http://a/2"));
  ASSERT_TRUE(RecordPushSuccess(state, clock, ">http://a/3<"));
  EXPECT_EQ(test::ReadFileBytes(path), "\r\n>http://a/0<\r\n>http://a/3<");

  // Renamed away, the file keeps its links: the next entry still goes under
  // the day's name, where a later run looks.
  std::filesystem::rename(path, dir.File("old.txt"));
  ASSERT_TRUE(RecordPushSuccess(state, clock, ">http://a/5<"));
  EXPECT_EQ(test::ReadFileBytes(path), "\r\n>http://a/5<");
  EXPECT_EQ(test::ReadFileBytes(dir.File("old.txt")), "\r\n>http://a/0<\r\n>http://a/3<");
  std::filesystem::remove(path);

  std::filesystem::remove(path);
  std::filesystem::create_symlink(dir.File("elsewhere.txt"), path);
  std::string whyNot;
  EXPECT_FALSE(RecordPushSuccess(state, clock, ">http://a/4<", &whyNot));
  EXPECT_EQ(whyNot, "is a symbolic link");
  EXPECT_FALSE(std::filesystem::exists(dir.File("elsewhere.txt")));
}

// Another process's entries are taken in before each lookup and each
// append, so neither process pushes what the other pushed, and neither
// overwrites the other's entries.
TEST(SuccessLog, TwoProcessesShareTheDaysFile) {
  test::TempDir dir;
  test::ManualClock clock(test::ManualClock::At(2026, 3, 7, 12, 0, 0));
  constexpr int kEach = 300;
  pid_t children[2];
  for (int c = 0; c < 2; ++c) {
    children[c] = fork();
    if (children[c] == 0) {
      AppState state;
      state.runDirectory = dir.path();
      LoadTodaySuccessLog(state, clock);
      bool ok = true;
      for (int i = 0; i < kEach; ++i) {
        ok = RecordPushSuccess(state, clock, ">http://w" + std::to_string(c) + "/" + std::to_string(i) + "<") && ok;
      }
      _exit(ok ? 0 : 1);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const std::string text = test::ReadFileBytes(dir.File("2026-03-07推送成功日志.txt"));
  std::set<std::string> entries;
  std::size_t lines = 0;
  for (std::size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos; at += 2) ++lines;
  SuccessLog log;
  log.Assign(text);
  for (int c = 0; c < 2; ++c) {
    for (int i = 0; i < kEach; ++i) {
      EXPECT_TRUE(log.Contains("http://w" + std::to_string(c) + "/" + std::to_string(i))) << c << "/" << i;
    }
  }
  EXPECT_EQ(lines, 2u * kEach);
  EXPECT_TRUE(text.starts_with("\r\n>"));

  // In one process: what another wrote is seen before the next lookup.
  AppState mine, theirs;
  mine.runDirectory = theirs.runDirectory = dir.path();
  LoadTodaySuccessLog(mine, clock);
  LoadTodaySuccessLog(theirs, clock);
  ASSERT_TRUE(RecordPushSuccess(theirs, clock, ">http://late/1<"));
  EXPECT_FALSE(mine.todaySuccessLog.Contains("http://late/1"));
  RefreshTodaySuccessLog(mine, clock);
  EXPECT_TRUE(mine.todaySuccessLog.Contains("http://late/1"));
  ASSERT_TRUE(RecordPushSuccess(theirs, clock, ">http://late/2<"));
  ASSERT_TRUE(RecordPushSuccess(mine, clock, ">http://late/3<"));  // takes in late/2 first
  EXPECT_TRUE(mine.todaySuccessLog.Contains("http://late/2"));
  EXPECT_TRUE(test::ReadFileBytes(dir.File("2026-03-07推送成功日志.txt")).ends_with("\r\n>http://late/2<\r\n>http://late/3<"));
}

// kill -9 at any moment: every entry reported as recorded is in the file,
// which holds whole entries only.
TEST(SuccessLog, KillNineLosesNoRecordedEntry) {
  for (int round = 0; round < 5; ++round) {
    test::TempDir dir;
    test::ManualClock clock(test::ManualClock::At(2026, 3, 7, 12, 0, 0));
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const pid_t child = fork();
    if (child == 0) {
      close(pipeFds[0]);
      AppState state;
      state.runDirectory = dir.path();
      LoadTodaySuccessLog(state, clock);
      for (int i = 0;; ++i) {
        if (!RecordPushSuccess(state, clock, ">http://k/" + std::to_string(i) + "<")) _exit(1);
        const char shown = 'x';
        if (write(pipeFds[1], &shown, 1) != 1) _exit(2);
      }
    }
    close(pipeFds[1]);
    // The kill comes some time after the first entry was shown, however
    // slowly the child starts (a loaded machine, a sanitizer).
    char first = 0;
    const bool started = read(pipeFds[0], &first, 1) == 1;
    if (started) std::this_thread::sleep_for(std::chrono::milliseconds(20 + 37 * round));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(started);
    std::size_t shown = 1;
    char buffer[4096];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) shown += static_cast<std::size_t>(n);
    close(pipeFds[0]);

    const std::string text = test::ReadFileBytes(dir.File("2026-03-07推送成功日志.txt"));
    SuccessLog log;
    log.Assign(text);
    for (std::size_t i = 0; i < shown; ++i) ASSERT_TRUE(log.Contains("http://k/" + std::to_string(i))) << i;
    // Whole entries only: every line is ">url<".
    for (std::size_t at = 2; at < text.size();) {
      const std::size_t end = std::min(text.find("\r\n", at), text.size());
      const std::string line = text.substr(at, end - at);
      ASSERT_TRUE(line.starts_with(">http://k/") && line.ends_with("<")) << line;
      at = end + 2;
    }
    EXPECT_EQ(FilesIn(dir.path()), std::vector<std::string>{"2026-03-07推送成功日志.txt"});
    EXPECT_GT(shown, 0u);
  }
}

// A full or read-only disk: the failed append says why and leaves the file
// as it was before it, never half an entry.
TEST(SuccessLog, FullOrReadOnlyDiskFailsLoudlyAndLeavesWholeEntries) {
  struct Case {
    const char* name;
    bool readOnly;
    const char* reason;
  };
  for (const Case& c : {Case{"full", false, "No space left on device"}, Case{"read-only", true, "Read-only file system"}}) {
    test::SmallDisk disk(64 * 1024);
    if (!disk.ok()) GTEST_SKIP() << "cannot mount a tmpfs here";
    test::ManualClock clock(test::ManualClock::At(2026, 3, 7, 12, 0, 0));
    AppState state;
    state.runDirectory = disk.path();
    const std::string path = disk.File("2026-03-07推送成功日志.txt");
    ASSERT_TRUE(test::WriteFileBytes(path, "\r\n>http://before<"));
    // The log is held open for writing once loaded, and a file system with
    // such a file cannot be remounted read-only: that one turns read-only
    // first.
    if (c.readOnly) {
      ASSERT_TRUE(disk.MakeReadOnly()) << c.name;
    }
    LoadTodaySuccessLog(state, clock);
    if (!c.readOnly) {
      ASSERT_TRUE(disk.Fill(0)) << c.name;
    }

    const std::string longPath(1500, 'p');  // a few entries fill the file's page
    int written = 0;
    std::string whyNot;
    for (int i = 0; i < 20; ++i) {
      if (!RecordPushSuccess(state, clock, ">http://x/" + longPath + std::to_string(i) + "<", &whyNot)) break;
      ++written;
    }
    EXPECT_EQ(whyNot, c.reason) << c.name;
    EXPECT_LT(written, 20) << c.name;
    std::string expected = "\r\n>http://before<";
    for (int i = 0; i < written; ++i) expected += "\r\n>http://x/" + longPath + std::to_string(i) + "<";
    EXPECT_EQ(test::ReadFileBytes(path), expected) << c.name;
  }
}

// A push costs the bytes of its entry, not a rewrite of the whole file.
TEST(SuccessLog, AnAppendWritesTheEntryOnly) {
  test::TempDir dir;
  test::ManualClock clock(test::ManualClock::At(2026, 3, 7, 12, 0, 0));
  std::string big;
  for (int i = 0; i < 20000; ++i) big += "\r\n>http://a.example/page" + std::to_string(i) + ".html<";
  ASSERT_TRUE(test::WriteFileBytes(dir.File("2026-03-07推送成功日志.txt"), big));
  AppState state;
  state.runDirectory = dir.path();
  LoadTodaySuccessLog(state, clock);

  const auto bytesWritten = [] {
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value) {
      if (key == "wchar:") return value;
    }
    return -1LL;
  };
  const long long before = bytesWritten();
  ASSERT_TRUE(RecordPushSuccess(state, clock, ">http://a.example/new.html<"));
  const long long cost = bytesWritten() - before;
  EXPECT_GE(before, 0);
  EXPECT_LT(cost, 200) << "bytes written for one entry, the file being " << big.size();
  EXPECT_TRUE(test::ReadFileBytes(dir.File("2026-03-07推送成功日志.txt")).ends_with("\r\n>http://a.example/new.html<"));
}

// Contains must answer what a search for ">url<" in the text answers.
TEST(SuccessLog, LookupMatchesTheTextSearch) {
  struct Case {
    const char* text;
    const char* url;
    bool found;
  };
  const Case cases[] = {
      {"\r\n>http://a/x<\r\n>http://a/y<", "http://a/y", true},
      {"\r\n>http://a/x<", "HTTP://A/X", false},          // exact case
      {"\r\n>http://a/xy<", "http://a/x", false},         // a prefix is not an entry
      {"\r\n>http://a/x<", "a/x", false},                 // nor a suffix
      {"", "http://a/x", false},
      {"junk>http://a/x<junk", "http://a/x", true},       // a hand-edited line
      {"\r\n>http://a/x<\r\n>y<", "http://a/x<\r\n>y", true},  // spans entries, as the search does
      {"\r\n>a<b<", "a<b", true},                          // '<' inside an entry
      {"\r\n>a<b<", "a", true},
  };
  for (const Case& c : cases) {
    SuccessLog log;
    log.Assign(c.text);
    EXPECT_EQ(log.Contains(c.url), c.found) << c.text << " / " << c.url;
    EXPECT_EQ(log.Contains(c.url), ContainsText(c.text, std::string(">") + c.url + "<")) << c.url;
  }

  SuccessLog grown;
  grown.Add(">http://a/1<");
  grown.Add(">http://a/2<");
  EXPECT_EQ(grown.text(), "\r\n>http://a/1<\r\n>http://a/2<");
  EXPECT_TRUE(grown.Contains("http://a/1"));
  EXPECT_FALSE(grown.Contains("http://a/3"));
  // Enough entries to grow the index several times, the text moving as it
  // grows: every entry is still found, nothing else is.
  for (int i = 3; i < 3000; ++i) grown.Add(">http://a/" + std::to_string(i) + "<");
  for (int i = 1; i < 3000; ++i) ASSERT_TRUE(grown.Contains("http://a/" + std::to_string(i))) << i;
  for (int i = 3000; i < 3100; ++i) EXPECT_FALSE(grown.Contains("http://a/" + std::to_string(i))) << i;
  EXPECT_FALSE(grown.Contains("http://a/"));
}

}  // namespace
}  // namespace qc
