#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <random>

#include "app/app_state.h"
#include "app/config_file.h"
#include "support/fake_ports.h"
#include "support/temp_dir.h"

namespace qc {
namespace {

// Adding with AppendUnique gives what appending and then RemoveDuplicates
// gives: the list the task would have built by linear scans.
TEST(UrlList, MatchesAppendThenRemoveDuplicates) {
  std::mt19937 random(7);
  UrlList list;
  TextArray reference;
  for (int round = 0; round < 50; ++round) {
    TextArray batch;
    const int size = static_cast<int>(random() % 20);
    for (int i = 0; i < size; ++i) batch.Append("u" + std::to_string(random() % 40) + (random() % 2 ? "A" : "a"));
    list.AppendUnique(batch);
    reference.Append(batch);
    RemoveDuplicates(reference);
    ASSERT_EQ(list.ToTextArray(), reference);
  }
  EXPECT_EQ(list.PublishedCount(), reference.Count());
  EXPECT_EQ(list.At(1), reference.At(1));
  EXPECT_EQ(list.At(0), "");
  EXPECT_EQ(list.At(list.Count() + 1), "");
  list.Clear();
  EXPECT_EQ(list.PublishedCount(), 0u);
  EXPECT_FALSE(list.Contains(reference.At(1)));
}

// A text kept for the walk is no entry of the list until it is appended:
// the crawl would otherwise take a page it met as one it listed already.
TEST(UrlList, KeptTextsAreNotListedUntilAppended) {
  UrlList list;
  const std::uint32_t met = list.Keep("http://s/met.html");
  EXPECT_EQ(list.Keep("http://s/met.html"), met);
  EXPECT_FALSE(list.Contains("http://s/met.html"));
  EXPECT_EQ(list.Count(), 0u);
  ASSERT_TRUE(list.AppendUnique("http://s/first.html"));
  ASSERT_TRUE(list.AppendUnique("http://s/met.html"));
  EXPECT_FALSE(list.AppendUnique("http://s/met.html"));
  EXPECT_EQ(list.ToTextArray(), TextArray({"http://s/first.html", "http://s/met.html"}));
  EXPECT_EQ(list.KeptNumber("http://s/met.html"), met);
  EXPECT_EQ(list.Kept(met), "http://s/met.html");
  list.Clear();
  EXPECT_EQ(list.KeptNumber("http://s/met.html"), StringTable::npos);
}

TEST(TextToNumber, ReadsLeadingNumber) {
  const std::pair<const char*, double> cases[] = {
      {"5", 5},   {"2.5", 2.5}, {" 12", 12},   {"12abc", 12}, {"-3", -3}, {"+4", 4},
      {"", 0},    {"abc", 0},   {"nan", 0},    {"inf", 0},    {".5", 0.5}, {"1e3", 1},
  };
  for (const auto& [text, value] : cases) EXPECT_DOUBLE_EQ(TextToNumber(text), value) << text;
  EXPECT_GT(TextToNumber(std::string(400, '9')), 1e300);
}

// A quota box: empty is no quota (the start refuses it), anything else its
// number; a number shown in a box reads back as itself, never in exponent
// form (which TextToNumber would cut at the "e").
TEST(TextToNumber, QuotaAndShownNumbersReadBack) {
  EXPECT_EQ(QuotaFromText(""), std::nullopt);
  EXPECT_EQ(QuotaFromText("abc"), 0);
  EXPECT_EQ(QuotaFromText(" 30"), 30);
  for (double number : {0.0, 1.0, 2.5, 30.0, 100000.0, 1e21, -3.0, 1e300}) {
    const Text shown = NumberToText(number);
    EXPECT_EQ(shown.find('e'), std::string::npos) << shown;
    EXPECT_DOUBLE_EQ(TextToNumber(shown), number) << shown;
  }
  EXPECT_EQ(NumberToText(30), "30");
  EXPECT_EQ(NumberToText(2.5), "2.5");
}

TEST(CreationSteps, WriteDefaultsLogStartAndLoadState) {
  test::TempDir dir;
  ASSERT_TRUE(test::WriteFileBytes(dir.File("2026-03-07推送成功日志.txt"), "\r\n>http://a/1<"));
  AppState state;
  state.runDirectory = dir.path();
  state.version = 2.75;
  state.stopRequested = 1;
  test::RecordingEvents events;
  test::ScriptedPrompter prompter;
  test::ManualClock clock(test::ManualClock::At(2026, 3, 7, 9, 0, 0));
  int restarts = 0;

  const auto startup = RunCreationSteps(state, {events, prompter, clock}, [&] { ++restarts; });

  ASSERT_TRUE(startup.has_value());
  EXPECT_EQ(restarts, 1);
  EXPECT_EQ(test::ReadFileBytes(ConfigFilePath(dir.path())), std::string(DefaultConfigContent()));
  const Text caption = Utf8ToText("Quillcast 版本：2.75");
  EXPECT_EQ(events.LogMessages(), (std::vector<Text>{Utf8ToText("软件启动"), caption}));
  EXPECT_EQ(startup->caption, caption);
  // The default settings, to show; the depth is no setting.
  EXPECT_EQ(startup->settings.depth, 1);
  EXPECT_EQ(startup->settings.contentTypes, "javascript,image,css,font,woff,xml,json");
  EXPECT_TRUE(startup->settings.filterIndexed);
  EXPECT_TRUE(state.todaySuccessLog.Contains("http://a/1"));
  EXPECT_EQ(state.stopRequested.load(), 0);
  EXPECT_EQ(state.endpoints.pushApi, "http://data.zz.baidu.com");

  // With the file present nothing is written and nothing restarts.
  EXPECT_TRUE(RunCreationSteps(state, {events, prompter, clock}, [&] { ++restarts; }).has_value());
  EXPECT_EQ(restarts, 1);
  EXPECT_TRUE(prompter.ShownBoxes().empty());
}

TEST(CreationSteps, TheCreatedSettingsFileIsTheOwnersOnly) {
  test::TempDir dir;
  AppState state;
  state.runDirectory = dir.path();
  test::RecordingEvents events;
  test::ScriptedPrompter prompter;
  test::ManualClock clock(test::ManualClock::At(2026, 3, 7, 9, 0, 0));
  const mode_t oldMask = umask(022);
  ASSERT_TRUE(RunCreationSteps(state, {events, prompter, clock}).has_value());
  umask(oldMask);
  struct stat info{};
  ASSERT_EQ(stat(ConfigFilePath(dir.path()).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// A settings file that is there but cannot be used is said so in a message
// box, and nothing is loaded: no endpoint is left pointing anywhere.
TEST(CreationSteps, UnusableSettingsFileIsReportedNotIgnored) {
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> make;
    const char* reason;
  };
  const Case cases[] = {
      {"directory", [](const std::string& p) { std::filesystem::create_directory(p); }, "Is a directory"},
      {"device", [](const std::string& p) { std::filesystem::create_symlink("/dev/zero", p); }, "not a regular file"},
      {"fifo", [](const std::string& p) { mkfifo(p.c_str(), 0600); }, "not a regular file"},
      {"too large",
       [](const std::string& p) { test::WriteFileBytes(p, "[Api]\r\n" + std::string(1024 * 1024, ';')); },
       "larger than 1048576 bytes"},
      {"UTF-16", [](const std::string& p) { test::WriteFileBytes(p, std::string("\xFF\xFE[\0A\0p\0i\0]\0", 12)); },
       "UTF-16 text; the file must be saved as GBK (ANSI)"},
      {"UTF-16 without a mark", [](const std::string& p) { test::WriteFileBytes(p, std::string("[\0A\0p\0i\0]\0", 10)); },
       "UTF-16 text; the file must be saved as GBK (ANSI)"},
      {"random bytes",
       [](const std::string& p) {
         std::mt19937 random(21);
         std::string bytes;
         for (int i = 0; i < 512; ++i) bytes += static_cast<char>(random() & 0xFF);
         test::WriteFileBytes(p, bytes);
       },
       "not a text file of settings (byte 0x04 at offset 3)"},
      {"random bytes after a section",
       [](const std::string& p) {
         std::mt19937 random(21);
         std::string bytes = "[Api]\r\n";
         for (int i = 0; i < 512; ++i) bytes += static_cast<char>(random() & 0xFF);
         test::WriteFileBytes(p, bytes);
       },
       "not a text file of settings (byte 0x04 at offset 10)"},
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    const std::string path = ConfigFilePath(dir.path());
    c.make(path);
    AppState state;
    state.runDirectory = dir.path();
    test::RecordingEvents events;
    test::ScriptedPrompter prompter;
    test::ManualClock clock(test::ManualClock::At(2026, 3, 7, 9, 0, 0));
    EXPECT_FALSE(RunCreationSteps(state, {events, prompter, clock}).has_value()) << c.name;
    const auto shown = prompter.ShownBoxes();
    ASSERT_EQ(shown.size(), 1u) << c.name;
    EXPECT_EQ(TextToUtf8(shown[0].text), "配置文件【" + path + "】无法使用：" + c.reason) << c.name;
    EXPECT_EQ(shown[0].icon, MessageIcon::Error);
    EXPECT_EQ(state.endpoints.pushApi, "") << c.name;
    EXPECT_EQ(state.endpoints.search, "") << c.name;
  }
}

// The creation steps over `dir`, with recording ports.
struct CreationRun {
  explicit CreationRun(const std::string& dir) {
    state.runDirectory = dir;
    startup = RunCreationSteps(state, {events, prompter, clock});
  }
  AppState state;
  test::RecordingEvents events;
  test::ScriptedPrompter prompter;
  test::ManualClock clock{test::ManualClock::At(2026, 3, 7, 9, 0, 0)};
  std::optional<Startup> startup;
};

// Every text an editor may leave is still read and left byte for byte as
// it was: GBK, UTF-8 with a mark, an empty file, lines that are neither
// sections nor keys, tabs, form feeds and an old end-of-file mark.
TEST(CreationSteps, TextFilesOfEveryOddKindAreStillRead) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* site;
  };
  const Case cases[] = {
      {"GBK", "[Api]\r\n; \xD5\xBE\xB5\xE3\r\nSite=http://a.example/\xD6\xD0\r\n", "http://a.example/中"},
      {"UTF-8 with a mark", "\xEF\xBB\xBF[Api]\nSite=http://b.example/\n", "http://b.example/"},
      {"empty", "", ""},
      {"odd lines", "just words\r\n[Api]\r\n\tSite = http://c.example/ \r\n=x\r\n[\r\n\f\r\n\x1A", "http://c.example/"},
      {"a line of stray bytes",
       "[Api]\r\nSite=http://d.example/\r\njunk\x01\xFF" "binary=\x02\r\n[filter]\r\nregular=pattern\r\n", "http://d.example/"},
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    const std::string path = ConfigFilePath(dir.path());
    ASSERT_TRUE(test::WriteFileBytes(path, c.bytes));
    CreationRun run(dir.path());
    ASSERT_TRUE(run.startup.has_value()) << c.name;
    EXPECT_EQ(TextToUtf8(run.startup->settings.site), c.site) << c.name;
    EXPECT_TRUE(run.prompter.ShownBoxes().empty()) << c.name;
    EXPECT_EQ(test::ReadFileBytes(path), c.bytes) << c.name;
  }
}

TEST(CreationSteps, ReadsOldMacLineEndsAndRemovesDeadWritersLeftovers) {
  test::TempDir dir;
  const std::string path = ConfigFilePath(dir.path());
  ASSERT_TRUE(test::WriteFileBytes(path, "[Api]\rSite=http://a.example/\rToken=t\rremain=5\r[Endpoints]\rPushApi=http://127.0.0.1:9\r"
                                         "[Extras]\rSkipDays=7\rUseSitemap=True\r"));
  // A writer killed between its write and its rename left a temporary
  // file; one of a live process (ours) is still in use.
  const pid_t dead = fork();
  if (dead == 0) _exit(0);
  waitpid(dead, nullptr, 0);
  const std::string stale = path + ".tmp" + std::to_string(dead) + "-0";
  const std::string live = path + ".tmp" + std::to_string(getpid()) + "-7";
  ASSERT_TRUE(test::WriteFileBytes(stale, "half"));
  ASSERT_TRUE(test::WriteFileBytes(live, "mine"));

  CreationRun run(dir.path());
  AppState& state = run.state;
  const auto& startup = run.startup;
  ASSERT_TRUE(startup.has_value());
  EXPECT_EQ(startup->settings.site, "http://a.example/");
  EXPECT_EQ(startup->settings.token, "t");
  EXPECT_EQ(startup->settings.quota, 5);
  // The quota test's limit is the loaded quota before any task starts.
  EXPECT_DOUBLE_EQ(state.quota.load(), 5);
  // A task started from the shown settings takes the saved [Extras].
  EXPECT_EQ(startup->settings.extras.skipDays, 7);
  EXPECT_TRUE(startup->settings.extras.useSitemap);
  EXPECT_FALSE(startup->settings.extras.robotsRules);
  EXPECT_EQ(state.endpoints.pushApi, "http://127.0.0.1:9");
  EXPECT_FALSE(std::filesystem::exists(stale));
  EXPECT_TRUE(std::filesystem::exists(live));
}

}  // namespace
}  // namespace qc
