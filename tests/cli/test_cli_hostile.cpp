// quillcast-cli as a process under hostile conditions: run directories and
// settings other users can write, outputs named over the program's own
// files, terminal escapes in replies, a hard-linked lock, the token in
// replies and in URLs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/profile_file.h"
#include "app/run_lock.h"
#include "app/success_log.h"
#include "support/cli_process.h"
#include "support/engine_world.h"

namespace qc {
namespace {

#ifdef QC_CLI_PATH
constexpr const char* kCli = QC_CLI_PATH;
#else
constexpr const char* kCli = nullptr;
#endif

using test::CliRun;

CliRun RunCli(const std::vector<std::string>& args, const test::TempDir& scratch) {
  return test::RunCli(kCli, args, scratch);
}

// The first byte a terminal would take as a control: C0 but the line
// break, DEL, and C1 as UTF-8 (C2 80..C2 9F); npos when there is none.
std::size_t FirstControl(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if ((byte < 0x20 && byte != '\n') || byte == 0x7F) return i;
    if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F) return i;
  }
  return std::string::npos;
}

class HostileCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!kCli) GTEST_SKIP() << "quillcast-cli is not built";
    world.site.Page("/", "<a href=\"/a.html\">a</a>\n");
    world.site.Page("/a.html", "<p>a</p>\n");
    ASSERT_TRUE(StoreSettingsIn(world.dir.path()));
  }

  // A settings file in `dir` that holds what a run needs.
  bool StoreSettingsIn(const std::string& dir) {
    const std::string path = ConfigFilePath(dir);
    return WriteDefaultConfigFile(path) && WriteProfileString(path, "Endpoints", "PushApi", world.push.BaseUrl()) &&
           WriteProfileString(path, "Endpoints", "Search", world.search.BaseUrl()) &&
           WriteProfileString(path, "Api", "Site", world.Url("/")) &&
           WriteProfileString(path, "Api", "Token", "tok-secret") &&
           WriteProfileString(path, "Api", "remain", "100") && WriteProfileString(path, "filter", "Included", "False");
  }

  CliRun Run(const std::string& dir, std::vector<std::string> more = {}) {
    std::vector<std::string> args{"--dir", dir, "--depth", "1"};
    args.insert(args.end(), more.begin(), more.end());
    return RunCli(args, scratch);
  }

  test::EngineWorld world;
  test::TempDir scratch;
};

// A run directory, or a settings file, that another user can write (or
// owns) could send the token anywhere: refused before anything is read or
// sent, with how to mend it. Sticky and ours, with our own settings file,
// runs.
TEST_F(HostileCliTest, ARunDirectoryOthersCanWriteIsRefused) {
  const bool root = geteuid() == 0;
  struct Row {
    const char* name;
    bool needsRoot;
    std::function<void(const std::string& dir)> setUp;
    std::string said;  // "" for a run that goes ahead
  };
  const Row rows[] = {
      {"world-writable directory", false, [](const std::string& dir) { chmod(dir.c_str(), 0777); },
       "other users can write to it (mode 0777)"},
      {"group-writable directory of another group", true,
       [](const std::string& dir) {
         chmod(dir.c_str(), 0770);
         EXPECT_EQ(chown(dir.c_str(), static_cast<uid_t>(-1), 65534), 0);
       },
       "other users can write to it (mode 0770)"},
      {"settings file others can write", false,
       [](const std::string& dir) {
         chmod(dir.c_str(), 01777);
         chmod(ConfigFilePath(dir).c_str(), 0666);
       },
       "other users can write to it (mode 0666)"},
      {"settings file planted by another user in a sticky directory", true,
       [](const std::string& dir) {
         chmod(dir.c_str(), 01777);
         EXPECT_EQ(chown(ConfigFilePath(dir).c_str(), 65534, 65534), 0);
       },
       "it belongs to user 65534"},
      {"settings link planted by another user", true,
       [&](const std::string& dir) {
         chmod(dir.c_str(), 01777);
         const std::string real = dir + "/real.ini";
         std::filesystem::rename(ConfigFilePath(dir), real);
         std::filesystem::create_symlink(real, ConfigFilePath(dir));
         EXPECT_EQ(lchown(ConfigFilePath(dir).c_str(), 65534, 65534), 0);
       },
       "it belongs to user 65534"},
      {"sticky directory of ours, settings of ours", false,
       [](const std::string& dir) { chmod(dir.c_str(), 01777); }, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.needsRoot && !root) continue;
    test::TempDir dir;
    ASSERT_TRUE(StoreSettingsIn(dir.path()));
    row.setUp(dir.path());
    const std::string before = test::ReadFileBytes(ConfigFilePath(dir.path()));
    const int requests = world.site.RequestCount();
    const std::size_t pushes = world.push.Pushes().size();
    const CliRun run = Run(dir.path());
    if (row.said.empty()) {
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_GT(world.push.Pushes().size(), pushes);
      continue;
    }
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.err.starts_with("quillcast-cli: refusing to use ")) << run.err;
    EXPECT_NE(run.err.find(row.said), std::string::npos) << run.err;
    EXPECT_EQ(world.site.RequestCount(), requests);
    EXPECT_EQ(world.push.Pushes().size(), pushes);
    EXPECT_EQ(test::ReadFileBytes(ConfigFilePath(dir.path())), before);
  }
}

// --report and --write-sitemap never replace the program's own files,
// however the path reaches them; the run is refused before anything is
// sent.
TEST_F(HostileCliTest, OutputsNamedOverTheProgramsOwnFilesAreRefused) {
  const std::string dir = world.dir.path();
  const std::string config = ConfigFilePath(dir);
  const std::string todayLog = SuccessLogPath(dir, SystemClock().Now());
  ASSERT_TRUE(test::WriteFileBytes(todayLog, ">" + world.Url("/") + "<\r\n"));
  std::filesystem::create_symlink(config, scratch.File("config-link.ini"));
  std::filesystem::create_hard_link(config, scratch.File("config-hard.ini"));
  std::filesystem::create_directories(dir + "/sites/other.example");
  ASSERT_TRUE(StoreSettingsIn(dir + "/sites/other.example"));
  const std::string base = std::filesystem::path(dir).filename();
  struct Row {
    const char* option;
    std::string path;
  };
  const Row rows[] = {
      {"--report", todayLog},
      {"--report", dir + "/../" + base + "/" + std::filesystem::path(todayLog).filename().string()},
      {"--report", scratch.File("config-link.ini")},
      {"--report", scratch.File("config-hard.ini")},
      {"--write-sitemap", config},
      {"--write-sitemap", SuccessLogPath(dir, SystemClock().Now() + 1)},  // tomorrow's, not there yet
      {"--write-sitemap", RunLockPath(dir)},
      {"--report", dir + "/quillcast.db"},
      {"--report", dir + "/sites/other.example/Bd_Config.ini"},
  };
  std::vector<std::pair<std::string, std::string>> files;
  for (const std::string& path : {config, todayLog, dir + "/sites/other.example/Bd_Config.ini"}) {
    files.emplace_back(path, test::ReadFileBytes(path));
  }
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    const CliRun run = Run(dir, {row.option, row.path});
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.err.starts_with("quillcast-cli: refusing to write ")) << run.err;
    EXPECT_NE(run.err.find("that is the program's own file"), std::string::npos) << run.err;
  }
  for (const auto& [path, bytes] : files) EXPECT_EQ(test::ReadFileBytes(path), bytes) << path;
  EXPECT_FALSE(std::filesystem::exists(SuccessLogPath(dir, SystemClock().Now() + 1)));
  EXPECT_FALSE(std::filesystem::exists(dir + "/quillcast.db"));
  EXPECT_EQ(world.site.RequestCount(), 0);
  EXPECT_TRUE(world.push.Pushes().empty());
  // Another file of the same directory is anybody's to write.
  const CliRun fine = Run(dir, {"--report", dir + "/report.json"});
  EXPECT_EQ(fine.status, 0) << fine.err;
}

// A reply's message full of terminal escapes reaches neither the log
// lines, nor the failure summary, nor the common-cause line, quiet or not.
TEST_F(HostileCliTest, TerminalEscapesInARepliesMessageAreReplaced) {
  world.push.SetReplies([](const test::FakePushApi::Push&) {
    return test::FakePushApi::Reply{
        R"({"error":401,"message":"token is not valid\u001b[2J\u0007\u001b]0;owned\u0007\u009b31m\u007f"})", {}, 401};
  });
  for (const bool quiet : {false, true}) {
    SCOPED_TRACE(quiet ? "quiet" : "log");
    const CliRun run = Run(world.dir.path(), quiet ? std::vector<std::string>{"--quiet"} : std::vector<std::string>{});
    EXPECT_EQ(run.status, 3) << run.err;
    EXPECT_EQ(FirstControl(run.out), std::string::npos) << run.out;
    EXPECT_EQ(FirstControl(run.err), std::string::npos) << run.err;
    EXPECT_NE(run.out.find("失败原因【token is not valid?[2J??]0;owned??31m?】"), std::string::npos) << run.out;
    if (!quiet) {
      EXPECT_NE(run.out.find("原因：token is not valid?[2J?"), std::string::npos) << run.out;
    }
  }
}

// A lock file that is a hard link would have its other name overwritten
// with the holder's line: refused before anything is sent.
TEST_F(HostileCliTest, AHardLinkedLockFileIsRefused) {
  const std::string victim = scratch.File("victim.txt");
  ASSERT_TRUE(test::WriteFileBytes(victim, "keep"));
  std::filesystem::create_hard_link(victim, RunLockPath(world.dir.path()));
  const CliRun run = Run(world.dir.path());
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "无法锁定运行目录【" + RunLockPath(world.dir.path()) +
                         "】：the lock file has more than one name (a hard link)\n");
  EXPECT_EQ(test::ReadFileBytes(victim), "keep");
  EXPECT_TRUE(world.push.Pushes().empty());
}

// A depth or quota that is no number in range ends the run before any
// request, naming the option.
TEST_F(HostileCliTest, ADepthOrQuotaOutOfRangeIsRefusedBeforeAnyRequest) {
  for (const auto& [option, value] : {std::pair{"--depth", "99"}, {"--quota", "0x10"}}) {
    const CliRun run = Run(world.dir.path(), {option, value});
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.err.starts_with(std::string("quillcast-cli: ") + option + " takes")) << run.err;
  }
  EXPECT_EQ(world.site.RequestCount(), 0);
}

// Files that cannot be written are said with the system's reason.
TEST_F(HostileCliTest, OutputsThatCannotBeWrittenSayTheSystemsReason) {
  const std::string missing = scratch.File("no/such/sitemap.xml");
  CliRun run = Run(world.dir.path(), {"--quiet", "--write-sitemap", missing});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "quillcast-cli: cannot write the sitemap " + missing + ": cannot write " + missing +
                         ": No such file or directory\n");
  run = Run(world.dir.path(), {"--quiet", "--report", "/proc/version"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "quillcast-cli: cannot write the report /proc/version: cannot create a new file in /proc: "
                     "No such file or directory\n");
}

// The token shows nowhere, whatever its letters: not echoed in a reply's
// message, not in a URL whose query carries it, not in the report. The
// URL itself is pushed as the site has it.
TEST_F(HostileCliTest, TheTokenNeverShows) {
  const std::string token = "Lettersonlytoken";
  world.site.Page("/", "<a href=\"/a.html?token=" + token + "\">a</a>\n<a href=\"/b.html\">b</a>\n");
  world.site.Page("/b.html", "<p>b</p>\n");
  world.push.SetReplies([&](const test::FakePushApi::Push& push) {
    if (push.body.find("b.html") != std::string::npos) {
      return test::FakePushApi::Reply{R"({"error":400,"message":"bad url given with )" + token + R"("})", {}, 400};
    }
    return test::FakePushApi::Reply{R"({"remain":9,"success":1})"};
  });
  const std::string report = scratch.File("report.json");
  const CliRun run = Run(world.dir.path(), {"--token", token, "--report", report});
  EXPECT_EQ(run.status, 0) << run.err;
  const std::string written = test::ReadFileBytes(report);
  for (const std::string* output : {&run.out, &run.err, &written}) {
    EXPECT_EQ(output->find(token), std::string::npos) << *output;
    EXPECT_EQ(output->find("lettersonlytoken"), std::string::npos) << *output;
  }
  EXPECT_NE(run.out.find("a.html?token=***"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("bad url given with ***"), std::string::npos) << run.out;
  EXPECT_NE(written.find("a.html?token=***"), std::string::npos) << written;
  const auto pushed = world.push.PushedUrls();
  EXPECT_NE(std::find(pushed.begin(), pushed.end(), world.Url("/a.html?token=" + token)), pushed.end());
}

}  // namespace
}  // namespace qc
