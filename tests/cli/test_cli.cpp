// quillcast-cli as a process, against loopback servers, in a temporary
// run directory.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <thread>
#include <tuple>

#include "app/app_state.h"
#include "app/profile_file.h"
#include "app/run_lock.h"
#include "app/success_log.h"
#include "base/url_codec.h"
#include "cli/terminal_bytes.h"
#include "support/cli_process.h"
#include "support/engine_world.h"
#include "support/fake_indexnow.h"

namespace qc {
namespace {

#ifdef QC_CLI_PATH
constexpr const char* kCli = QC_CLI_PATH;
#else
constexpr const char* kCli = nullptr;
#endif

using test::CliRun;
using test::CliSetup;

// Waits (up to 30 s) until `flag` is set.
void WaitFor(const std::atomic<bool>& flag) {
  for (int waited = 0; waited < 30000 && !flag.load(); ++waited) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Starts the program; `pid` receives its process id for signals.
CliRun RunCli(const std::vector<std::string>& args, const test::TempDir& scratch, std::atomic<pid_t>* pid = nullptr,
              const CliSetup& setup = {}) {
  return test::RunCli(kCli, args, scratch, pid, setup);
}

// Runs the program with stdout and stderr on one pseudo-terminal of
// `columns` columns; `out` receives what the terminal showed.
CliRun RunCliOnTerminal(const std::vector<std::string>& args, unsigned short columns) {
  winsize size{};
  size.ws_row = 24;
  size.ws_col = columns;
  int terminal = -1;
  const pid_t child = forkpty(&terminal, nullptr, nullptr, &size);
  if (child < 0) return {};
  if (child == 0) {
    std::vector<char*> argv{const_cast<char*>(kCli)};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    setenv("LC_ALL", "C", 1);
    unsetenv("QUILLCAST_TOKEN");
    execv(kCli, argv.data());
    _exit(127);
  }
  CliRun run;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  // Read until the program's end closes the terminal (EIO).
  for (;;) {
    pollfd ready{terminal, POLLIN, 0};
    if (poll(&ready, 1, 100) == 0) {
      if (std::chrono::steady_clock::now() > deadline) kill(child, SIGKILL);
      continue;
    }
    char buffer[4096];
    const ssize_t got = read(terminal, buffer, sizeof buffer);
    if (got <= 0) break;
    run.out.append(buffer, static_cast<std::size_t>(got));
  }
  close(terminal);
  int status = 0;
  waitpid(child, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

// The message of a log line "time：message".
std::string Message(const std::string& line) {
  const std::size_t colon = line.find("：");
  return colon == std::string::npos ? "" : line.substr(colon + std::string("：").size());
}

// The URLs of the "推送【u】成功" lines.
std::vector<std::string> ShownSuccesses(const std::string& out) {
  std::vector<std::string> urls;
  for (const std::string& line : Lines(out)) {
    const std::string message = Message(line);
    if (message.rfind("推送【", 0) == 0 && message.ends_with("】成功")) {
      urls.push_back(message.substr(std::string("推送【").size(),
                                    message.size() - std::string("推送【").size() - std::string("】成功").size()));
    }
  }
  return urls;
}

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!kCli) GTEST_SKIP() << "quillcast-cli is not built";
    world.site.Page("/", "<a href=\"/a.html\">a</a>\n<a href=\"/b.html\">b</a>\n");
    world.site.Page("/a.html", "<a href=\"/a1.html\">1</a>\n");
    world.site.Page("/b.html", "<p>b</p>\n");
    world.site.Page("/a1.html", "<p>a1</p>\n");
    config = ConfigFilePath(world.dir.path());
    WriteProfileString(config, "Endpoints", "PushApi", world.push.BaseUrl());
    WriteProfileString(config, "Endpoints", "Search", world.search.BaseUrl());
  }

  std::vector<std::string> Args(std::vector<std::string> more) {
    std::vector<std::string> args{"--dir", world.dir.path(), "--site", world.Url("/"), "--token", "tok-secret",
                                  "--quota", "100"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }

  // A settings file in `dir` that already holds what a run needs (the
  // servers, the site, the token, `quota`), so the run has nothing to save.
  bool StoreSettingsIn(const std::string& dir, const std::string& quota) {
    const std::string path = ConfigFilePath(dir);
    bool stored = WriteDefaultConfigFile(path);
    for (const auto& [section, key, value] :
         {std::tuple<const char*, const char*, std::string>{"Endpoints", "PushApi", world.push.BaseUrl()},
          {"Endpoints", "Search", world.search.BaseUrl()},
          {"Api", "Site", world.Url("/")},
          {"Api", "Token", "tok-secret"},
          {"Api", "remain", quota},
          {"filter", "Included", "False"}}) {
      stored = stored && WriteProfileString(path, section, key, value);
    }
    return stored;
  }

  test::EngineWorld world;
  test::TempDir scratch;
  std::string config;
};

TEST_F(CliTest, RunsTheTaskAndPrintsLogLinesAndCounters) {
  const CliRun run = RunCli(Args({"--depth", "1", "--no-filter-indexed"}), scratch);
  ASSERT_EQ(run.status, 0) << run.err;
  const auto lines = Lines(run.out);
  ASSERT_GE(lines.size(), 8u);
  std::vector<std::string> messages;
  for (std::size_t i = 0; i + 4 < lines.size(); ++i) messages.push_back(Message(lines[i]));
  EXPECT_EQ(messages[0], "软件启动");
  EXPECT_EQ(messages[1], "Quillcast 版本：2.75");
  EXPECT_EQ(messages[2], "任务已开始！");
  EXPECT_EQ(messages.back(), "推送【" + world.Url("/a1.html") + "】成功");
  EXPECT_EQ(std::vector<std::string>(lines.end() - 4, lines.end()),
            (std::vector<std::string>{"提交URL进度：3/3", "推送成功条数：3", "推送条数：3", "所剩配额数量：2997"}));
  // One entry per line, "time：message"; the token is in none of them.
  for (std::size_t i = 0; i + 4 < lines.size(); ++i) EXPECT_NE(Message(lines[i]), "") << lines[i];
  EXPECT_EQ(run.out.find("tok-secret"), std::string::npos);

  EXPECT_EQ(world.push.PushedUrls().size(), 3u);
  EXPECT_EQ(ReadProfileString(config, "Api", "Site"), world.Url("/"));
  EXPECT_EQ(ReadProfileString(config, "Api", "Token"), "tok-secret");
  EXPECT_EQ(ReadProfileString(config, "Api", "remain"), "100");
  EXPECT_EQ(ReadProfileString(config, "filter", "Included"), "False");
}

TEST_F(CliTest, FetchQuotaPrintsTheRemainingQuota) {
  const CliRun run = RunCli(Args({"--fetch-quota"}), scratch);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Lines(run.out).back(), "2999");
  EXPECT_EQ(ReadProfileString(config, "Api", "remain"), "2999");
  EXPECT_EQ(world.push.PushedUrls(), (std::vector<std::string>{world.Url("/")}));
}

TEST_F(CliTest, FailedStartChecksExitWithStatusTwo) {
  const CliRun noToken = RunCli(Args({"--token", ""}), scratch);
  EXPECT_EQ(noToken.status, 2);
  EXPECT_EQ(noToken.err, "Token未填写！\n");

  // A fresh directory: the default settings file is written and the run
  // goes on to the start checks.
  test::TempDir fresh;
  const CliRun badSite =
      RunCli({"--dir", fresh.path(), "--site", "http://127.0.0.1:1/", "--token", "t", "--quota", "9"}, scratch);
  EXPECT_EQ(badSite.status, 2);
  EXPECT_EQ(badSite.err, "网站【http://127.0.0.1:1/】拒绝连接，请检查网址和端口是否正确、网站是否在运行！\n");
  // The quota given is saved as the window saves a typed one; nothing else.
  std::string defaults(DefaultConfigContent());
  defaults.replace(defaults.find("remain="), 7, "remain=9");
  EXPECT_EQ(test::ReadFileBytes(ConfigFilePath(fresh.path())), defaults);
  EXPECT_EQ(world.push.Pushes().size(), 0u);

  EXPECT_EQ(RunCli({"--depth"}, scratch).status, 2);
  EXPECT_EQ(RunCli({"--bogus"}, scratch).status, 2);
  const CliRun help = RunCli({"--help"}, scratch);
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("usage: quillcast-cli"), std::string::npos);
}

TEST_F(CliTest, CtrlCOnceStopsTheCrawlAndPushesTwiceEndsAtOnce) {
  std::atomic<pid_t> pid{0};
  std::atomic<int> signals{1};
  // /a1.html is fetched ahead while /b.html is still being checked; /b1.html
  // is asked for only once /b.html has been accepted.
  world.site.Page("/b.html", "<a href=\"/b1.html\">1</a>\n");
  world.site.Page("/b1.html", "<p>b1</p>\n");
  std::mutex mutex;
  std::condition_variable asked;
  bool b1Asked = false;
  // When the crawler first asks for /a1.html and has accepted /b.html,
  // interrupt it as often as asked.
  world.site.OnRequest([&](const std::string& path) {
    if (path == "/b1.html") {
      std::lock_guard lock(mutex);
      b1Asked = true;
      asked.notify_all();
    }
    if (path != "/a1.html" || signals.load() == 0) return;
    {
      std::unique_lock lock(mutex);
      asked.wait_for(lock, std::chrono::seconds(20), [&] { return b1Asked; });
    }
    for (int n = signals.exchange(0); n > 0; --n) {
      kill(pid.load(), SIGINT);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  });
  const CliRun once = RunCli(Args({"--depth", "2"}), scratch, &pid);
  EXPECT_EQ(once.status, 0) << once.err;
  // The check of /a1.html in flight was given up.
  EXPECT_EQ(world.push.PushedUrls(), (std::vector<std::string>{world.Url("/a.html"), world.Url("/b.html")}));

  // The second Ctrl-C ends the run at once, here in the middle of a push
  // that would take seconds (today's log is emptied so that there is one).
  for (const auto& entry : std::filesystem::directory_iterator(world.dir.path())) {
    if (entry.path().string().ends_with("推送成功日志.txt")) std::filesystem::remove(entry.path());
  }
  // The push holds its reply for 30 s, or until the run is over; a run
  // that waited for it would take the whole 30 s, however slow the machine.
  signals = 2;
  // Shared with the server's thread, which may still be in the reply when
  // the test ends.
  const auto runOver = std::make_shared<std::atomic<bool>>(false);
  world.push.SetReplies([runOver](const test::FakePushApi::Push&) {
    for (int waited = 0; waited < 300 && !runOver->load(); ++waited) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return test::FakePushApi::Reply{R"({"remain":1,"success":1})"};
  });
  const auto start = std::chrono::steady_clock::now();
  const CliRun twice = RunCli(Args({"--depth", "2"}), scratch, &pid);
  const auto took = std::chrono::steady_clock::now() - start;
  *runOver = true;
  EXPECT_EQ(twice.status, 130);
  EXPECT_LT(took, std::chrono::seconds(15));
  // What was logged before it is written out, in whole lines.
  EXPECT_NE(twice.out.find("任务已开始！\n"), std::string::npos) << twice.out;
  EXPECT_TRUE(twice.out.ends_with("\n")) << twice.out;
}

// Ctrl-C in the push phase (one push at a time, none during the crawl)
// stops it after the push in flight, which is answered and recorded; the
// URLs left count as not sent. The signal goes out while the first push
// waits for its reply; the second may have left before the handler ran.
TEST_F(CliTest, CtrlCInThePushPhaseStopsAfterThePushInHand) {
  std::atomic<pid_t> pid{0};
  std::atomic<bool> interrupted{false};
  world.push.SetReplies([&](const test::FakePushApi::Push&) {
    if (!interrupted.exchange(true)) kill(pid.load(), SIGINT);
    return test::FakePushApi::Reply{R"({"remain":50,"success":1})"};
  });
  const CliRun run = RunCli(Args({"--depth", "1", "--no-filter-indexed", "--parallel-pushes", "1"}), scratch, &pid);
  EXPECT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> shown = ShownSuccesses(run.out);
  ASSERT_GE(shown.size(), 1u);
  ASSERT_LE(shown.size(), 2u);
  EXPECT_EQ(world.push.PushedUrls(), shown);
  std::string recorded;
  for (const std::string& url : shown) recorded += "\r\n>" + url + "<";
  EXPECT_EQ(test::ReadFileBytes(SuccessLogPath(world.dir.path(), SystemClock().Now())), recorded);
  const std::string stopLine = "推送已停止（手动停止），其余" + std::to_string(3 - shown.size()) + "个URL未发送";
  EXPECT_NE(run.out.find(stopLine), std::string::npos) << run.out;
}

// SIGTERM (a service stopped, a cron timeout) in the middle of a push: the
// log lines still in the buffer are written out, and the run ends by the
// signal as before.
TEST_F(CliTest, SigtermWritesOutTheLinesLoggedBeforeIt) {
  std::atomic<pid_t> pid{0};
  const auto ended = std::make_shared<std::atomic<bool>>(false);
  const auto sent = std::make_shared<std::atomic<bool>>(false);
  // Once: a second SIGTERM ends the run without writing anything out.
  world.push.SetReplies([&pid, ended, sent](const test::FakePushApi::Push&) {
    if (!sent->exchange(true)) kill(pid.load(), SIGTERM);
    WaitFor(*ended);
    return test::FakePushApi::Reply{R"({"remain":1,"success":1})"};
  });
  const CliRun run = RunCli(Args({"--depth", "1", "--no-filter-indexed"}), scratch, &pid);
  *ended = true;
  EXPECT_EQ(run.status, 128 + SIGTERM);
  EXPECT_NE(run.out.find("任务已开始！\n"), std::string::npos) << run.out;
  EXPECT_TRUE(run.out.ends_with("\n")) << run.out;
}

// The token need not sit in the process list: it may come from the
// environment or from a file.
TEST_F(CliTest, TakesTheTokenFromTheEnvironmentOrAFile) {
  ASSERT_TRUE(test::WriteFileBytes(scratch.File("token"), "  file-token \r\nsecond line\n"));
  struct Case {
    const char* name;
    std::vector<std::string> args;
    CliSetup setup;
    std::string token;
  };
  const std::vector<std::string> base{"--dir", world.dir.path(), "--site", world.Url("/"), "--quota", "100", "--depth", "0"};
  const auto with = [&base](std::vector<std::string> more) {
    std::vector<std::string> args = base;
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  const Case cases[] = {
      {"environment", base, CliSetup{{{"QUILLCAST_TOKEN", "env-token"}}}, "env-token"},
      {"file", with({"--token-file", scratch.File("token")}), CliSetup{{{"QUILLCAST_TOKEN", "env-token"}}}, "file-token"},
      {"option first", with({"--token", "arg-token", "--token-file", scratch.File("token")}), {}, "arg-token"},
  };
  for (const Case& c : cases) {
    const std::size_t before = world.push.Pushes().size();
    const CliRun run = RunCli(c.args, scratch, nullptr, c.setup);
    ASSERT_EQ(run.status, 0) << c.name << ": " << run.err;
    const auto pushes = world.push.Pushes();
    ASSERT_GT(pushes.size(), before) << c.name;
    EXPECT_EQ(pushes.back().token, c.token) << c.name;
    EXPECT_EQ(run.out.find(c.token), std::string::npos) << c.name;
    // Each case pushes afresh.
    for (const auto& entry : std::filesystem::directory_iterator(world.dir.path())) {
      if (entry.path().string().ends_with("推送成功日志.txt")) std::filesystem::remove(entry.path());
    }
  }
  const CliRun missing = RunCli(with({"--token-file", scratch.File("absent")}), scratch);
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err, "quillcast-cli: cannot read the token file " + scratch.File("absent") +
                             ": No such file or directory\n");
}

// A settings file that cannot be used ends the run before anything is
// sent, instead of being read as empty while the real services are used.
TEST_F(CliTest, AnUnusableSettingsFileEndsTheRunBeforeAnyRequest) {
  std::filesystem::remove(config);
  ASSERT_EQ(mkfifo(config.c_str(), 0600), 0);
  const CliRun run = RunCli(Args({"--depth", "0"}), scratch);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "配置文件【" + config + "】无法使用：not a regular file\n");
  EXPECT_EQ(world.site.RequestCount(), 0);
  EXPECT_EQ(world.push.Pushes().size(), 0u);
}

// `| head`: the run is not killed mid-push; it ends after the URL in hand,
// whose success is recorded, and says so by its status.
TEST_F(CliTest, AClosedOutputEndsTheRunAfterTheUrlInHand) {
  world.site.Page("/", "<a href=\"/a.html\">a</a>\n<a href=\"/b.html\">b</a>\n<a href=\"/c.html\">c</a>\n");
  world.site.Page("/c.html", "<p>c</p>\n");
  // The output into a pipe is buffered for up to a second: the first push
  // waits until the reader has taken its lines and gone.
  const auto closed = std::make_shared<std::atomic<bool>>(false);
  world.push.SetReplies([closed](const test::FakePushApi::Push&) {
    WaitFor(*closed);
    return test::FakePushApi::Reply{R"({"remain":1,"success":1})"};
  });
  const CliRun run =
      RunCli(Args({"--depth", "0", "--no-filter-indexed"}), scratch, nullptr, CliSetup{{}, 3, closed.get()});
  EXPECT_EQ(run.status, 1) << run.err;
  const auto pushed = world.push.PushedUrls();
  EXPECT_LT(pushed.size(), 3u);
  SuccessLog log;
  for (const auto& entry : std::filesystem::directory_iterator(world.dir.path())) {
    if (entry.path().string().ends_with("推送成功日志.txt")) log.Assign(test::ReadFileBytes(entry.path()));
  }
  for (const std::string& url : pushed) EXPECT_TRUE(log.Contains(url)) << url;
}

// kill -9 at any moment of the push phase: every success that was shown
// is in the daily log, and no temporary file is left.
TEST_F(CliTest, KillNineLosesNoSuccessThatWasShown) {
  std::string links;
  for (int i = 0; i < 40; ++i) {
    const std::string path = "/p" + std::to_string(i) + ".html";
    links += "<a href=\"" + path + "\">x</a>\n";
    world.site.Page(path, "<p>x</p>\n");
  }
  world.site.Page("/", links);
  // From a point further on each round, the replies wait until a success
  // was shown (the output into a file goes at least once a second) and the
  // program was killed.
  const auto holdFrom = std::make_shared<std::atomic<std::size_t>>(0);
  const auto killed = std::make_shared<std::atomic<bool>>(false);
  world.push.SetReplies([holdFrom, killed, this](const test::FakePushApi::Push&) {
    if (world.push.Pushes().size() >= holdFrom->load()) WaitFor(*killed);
    return test::FakePushApi::Reply{R"({"remain":1,"success":1})"};
  });
  for (int round = 0; round < 3; ++round) {
    for (const auto& entry : std::filesystem::directory_iterator(world.dir.path())) {
      if (entry.path().string().ends_with("推送成功日志.txt")) std::filesystem::remove(entry.path());
    }
    const std::size_t before = world.push.Pushes().size();
    std::atomic<pid_t> pid{0};
    std::atomic<bool> stop{false};
    *killed = false;
    *holdFrom = before + 3 + 7 * round;
    std::filesystem::remove(scratch.File("stdout.txt"));
    std::thread killer([&] {
      while (!stop.load() && (pid.load() == 0 || ShownSuccesses(test::ReadFileBytes(scratch.File("stdout.txt"))).empty())) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      if (!stop.load()) kill(pid.load(), SIGKILL);
      *killed = true;
    });
    const CliRun run = RunCli(Args({"--depth", "0", "--no-filter-indexed"}), scratch, &pid);
    stop = true;
    killer.join();
    *killed = true;
    EXPECT_EQ(run.status, 128 + SIGKILL);
    const auto shown = ShownSuccesses(run.out);
    EXPECT_FALSE(shown.empty());
    SuccessLog log;
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(world.dir.path())) {
      // The killed task's lock file stays; it holds no claim.
      if (entry.path() == RunLockPath(world.dir.path())) continue;
      files.push_back(entry.path().filename());
      if (entry.path().string().ends_with("推送成功日志.txt")) log.Assign(test::ReadFileBytes(entry.path()));
    }
    for (const std::string& url : shown) EXPECT_TRUE(log.Contains(url)) << url;
    EXPECT_EQ(files.size(), 2u);  // the settings and the day's log, nothing else
  }
}

// A full disk: the first success that cannot be recorded is reported with
// the system's reason, nothing more is pushed, and the run ends with
// status 1. A read-only one ends the run before anything is sent.
TEST_F(CliTest, AFullOrReadOnlyDiskStopsThePushesLoudly) {
  for (const bool readOnly : {false, true}) {
    test::SmallDisk disk(64 * 1024);
    if (!disk.ok()) GTEST_SKIP() << "cannot mount a tmpfs here";
    ASSERT_TRUE(StoreSettingsIn(disk.path(), "100"));
    ASSERT_TRUE(readOnly ? disk.MakeReadOnly() : disk.Fill(0));

    const std::size_t before = world.push.Pushes().size();
    const CliRun run = RunCli({"--dir", disk.path(), "--depth", "1"}, scratch);
    if (readOnly) {
      // Nothing could be recorded, nor the task's lock taken: nothing is sent.
      EXPECT_EQ(run.status, 2) << run.err;
      EXPECT_EQ(run.err, "无法锁定运行目录【" + RunLockPath(disk.path()) + "】：Read-only file system\n");
      EXPECT_EQ(world.push.Pushes().size(), before);
      continue;
    }
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(world.push.Pushes().size(), before + 1);
    EXPECT_TRUE(ShownSuccesses(run.out).empty());
    EXPECT_NE(run.out.find("写入失败：No space left on device；【"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("tok-secret"), std::string::npos);
  }
}

// The disk fills up in the middle of the push phase. Every URL the
// interface accepted is either in the daily log on disk or named as
// unrecorded (log line, report, and stderr in a quiet run), never both and
// never called "pushed today" on the strength of an entry the disk did not
// keep; nothing is sent after the first failed write but what was in flight.
TEST_F(CliTest, AFullDiskNamesEveryPushItCouldNotRecord) {
  struct Row {
    const char* name;
    std::vector<std::string> args;
    bool quiet;
  };
  const Row rows[] = {
      {"six pushes at a time", {"--parallel-pushes", "6"}, false},
      {"in batches", {"--batch"}, false},
      {"quiet, six at a time", {"--parallel-pushes", "6", "--quiet"}, true},
  };
  std::string links;
  for (int i = 0; i < 300; ++i) {
    const std::string path = "/page-with-a-longer-name-" + std::to_string(i) + ".html";
    links += "<a href=\"" + path + "\">x</a>\n";
    world.site.Page(path, "<p>x</p>\n");
  }
  world.site.Page("/", links);
  world.push.SetReplies([](const test::FakePushApi::Push& push) {
    const auto count = std::count(push.body.begin(), push.body.end(), '\n') + 1;
    return test::FakePushApi::Reply{R"({"remain":100000,"success":)" + std::to_string(count) + "}"};
  });
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    test::SmallDisk disk(64 * 1024);
    if (!disk.ok()) GTEST_SKIP() << "cannot mount a tmpfs here";
    ASSERT_TRUE(StoreSettingsIn(disk.path(), "100000"));
    const std::string diskConfig = ConfigFilePath(disk.path());
    ASSERT_TRUE(WriteProfileString(diskConfig, "Push", "Batch", "False"));
    ASSERT_TRUE(WriteProfileString(diskConfig, "Speed", "ParallelPushes", "6"));
    ASSERT_TRUE(disk.Fill(4096));  // room for about a hundred entries
    const std::string report = scratch.File("full-disk.json");
    std::vector<std::string> args{"--dir", disk.path(), "--depth", "1", "--report", report};
    args.insert(args.end(), row.args.begin(), row.args.end());

    const std::size_t pushesBefore = world.push.Pushes().size();
    const CliRun run = RunCli(args, scratch);
    EXPECT_EQ(run.status, 1) << run.err;
    std::vector<std::string> accepted;
    const auto pushes = world.push.Pushes();
    for (std::size_t i = pushesBefore; i < pushes.size(); ++i) {
      for (const std::string& url : Lines(pushes[i].body)) accepted.push_back(url);
    }
    SuccessLog onDisk;
    for (const auto& entry : std::filesystem::directory_iterator(disk.path())) {
      if (entry.path().string().ends_with("推送成功日志.txt")) onDisk.Assign(test::ReadFileBytes(entry.path()));
    }
    std::set<std::string> named;
    const std::string namedTail = "】已推送成功但未记录";
    for (const std::string& line : Lines(row.quiet ? run.err : run.out)) {
      const std::size_t tail = line.find(namedTail);
      if (tail == std::string::npos) continue;
      const std::size_t open = line.rfind("【", tail);
      named.insert(line.substr(open + std::string("【").size(), tail - open - std::string("【").size()));
    }
    std::set<std::string> reported;
    const auto document = nlohmann::json::parse(test::ReadFileBytes(report));
    for (const auto& url : document["urls"]) {
      if (url["state"] == "unrecorded") reported.insert(url["url"].get<std::string>());
    }
    EXPECT_FALSE(named.empty());
    EXPECT_EQ(reported, named);
    EXPECT_EQ(document["totals"]["unrecorded"], named.size());
    for (const std::string& url : accepted) {
      EXPECT_NE(onDisk.Contains(url), named.contains(url)) << url;
    }
    EXPECT_EQ(run.out.find("今日已推送成功"), std::string::npos);
    EXPECT_EQ(run.out.find("tok-secret"), std::string::npos);
    EXPECT_EQ(run.err.find("tok-secret"), std::string::npos);
    // Past the first failed write: only what was in flight (two widths).
    if (row.args[0] != "--batch") {
      EXPECT_LE(named.size(), 2u * 6 + 1);
    }
  }
}

// Two runs at once on one directory (cron beside the window), the later
// one waiting for the other: neither loses the other's entries.
TEST_F(CliTest, TwoRunsAtOnceKeepEachOthersEntries) {
  test::SiteServer other;
  std::string links;
  std::string otherLinks;
  for (int i = 0; i < 30; ++i) {
    const std::string path = "/p" + std::to_string(i) + ".html";
    links += "<a href=\"" + path + "\">x</a>\n";
    world.site.Page(path, "<p>x</p>\n");
    other.Page(path, "<p>y</p>\n");
  }
  world.site.Page("/", links);
  other.Page("/", links);
  ASSERT_TRUE(other.Start());
  world.push.SetReplies([](const test::FakePushApi::Push&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return test::FakePushApi::Reply{R"({"remain":1,"success":1})"};
  });
  test::TempDir scratch2;
  CliRun second;
  std::thread runner([&] {
    second = RunCli(Args({"--site", other.Url("/"), "--depth", "0", "--no-filter-indexed", "--wait"}), scratch2);
  });
  const CliRun first = RunCli(Args({"--depth", "0", "--no-filter-indexed", "--wait"}), scratch);
  runner.join();
  ASSERT_EQ(first.status, 0) << first.err;
  ASSERT_EQ(second.status, 0) << second.err;

  SuccessLog log;
  for (const auto& entry : std::filesystem::directory_iterator(world.dir.path())) {
    if (entry.path().string().ends_with("推送成功日志.txt")) log.Assign(test::ReadFileBytes(entry.path()));
  }
  for (int i = 0; i < 30; ++i) {
    const std::string path = "/p" + std::to_string(i) + ".html";
    EXPECT_TRUE(log.Contains(world.Url(path))) << path;
    EXPECT_TRUE(log.Contains(other.Url(path))) << path;
  }
}

// Whether process `pid` waits for a flock (a "->" line of /proc/locks).
bool WaitsForALock(pid_t pid) {
  std::istringstream locks(test::ReadFileBytes("/proc/locks"));
  for (std::string line; std::getline(locks, line);) {
    std::istringstream fields(line);
    std::string number, arrow, kind, advisory, mode, holder;
    fields >> number >> arrow >> kind >> advisory >> mode >> holder;
    if (arrow == "->" && kind == "FLOCK" && holder == std::to_string(pid)) return true;
  }
  return false;
}

// One task per run directory: while another holds it, a run ends at once
// with status 4 naming it, or with --wait runs once it has ended; another
// directory is not held up.
TEST_F(CliTest, ARunDirectoryTakesOneTaskAtATime) {
  struct Row {
    const char* name;
    bool sameDirectory;
    bool wait;
    int status;
  };
  const Row rows[] = {
      {"another directory", false, false, 0},
      {"the same directory", true, false, 4},
      {"the same directory, waiting", true, true, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    test::TempDir elsewhere;
    std::optional<RunLockAttempt> holder =
        TryLockRunDirectory(row.sameDirectory ? world.dir.path() : elsewhere.path(), "2026-03-07 03:30:00");
    ASSERT_EQ(holder->status, RunLockStatus::Acquired);
    const int requestsBefore = world.site.RequestCount();
    const std::size_t pushesBefore = world.push.Pushes().size();
    std::atomic<pid_t> pid{0};
    CliRun run;
    std::thread runner([&] { run = RunCli(Args({"--depth", "0", row.wait ? "--wait" : "--quiet"}), scratch, &pid); });
    if (row.wait) {
      while (pid.load() == 0 || !WaitsForALock(pid.load())) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      EXPECT_EQ(world.site.RequestCount(), requestsBefore);  // nothing before the lock
      holder.reset();
    }
    runner.join();
    holder.reset();
    EXPECT_EQ(run.status, row.status) << run.err;
    if (row.status == 4) {
      EXPECT_EQ(run.err, "另一个任务正在此目录中运行（进程 " + std::to_string(getpid()) +
                             "，开始于 2026-03-07 03:30:00），请等它结束后再试！\n");
      EXPECT_EQ(world.site.RequestCount(), requestsBefore);
      EXPECT_EQ(world.push.Pushes().size(), pushesBefore);
    } else {
      EXPECT_GT(world.site.RequestCount(), requestsBefore);
    }
  }
  EXPECT_FALSE(std::filesystem::exists(RunLockPath(world.dir.path())));
}

// Symbolic links planted under the names a run writes: the report and the
// sitemap replace the link itself, the daily log refuses one (the start
// does not go ahead); the files they point to stay as they were.
TEST_F(CliTest, NoWriteGoesThroughASymbolicLink) {
  const std::string report = world.dir.File("report.json");
  const std::string sitemap = world.dir.File("sitemap.xml");
  const std::string dailyLog = SuccessLogPath(world.dir.path(), SystemClock().Now());
  std::vector<std::string> victims;
  const auto plant = [&](const std::string& name) {
    const std::string victim = scratch.File("victim-" + std::to_string(victims.size()));
    ASSERT_TRUE(test::WriteFileBytes(victim, "keep"));
    std::filesystem::permissions(victim, std::filesystem::perms(0640));
    std::filesystem::create_symlink(victim, name);
    victims.push_back(victim);
  };
  plant(report);
  plant(sitemap);
  const CliRun run = RunCli(Args({"--depth", "0", "--report", report, "--write-sitemap", sitemap}), scratch);
  EXPECT_EQ(run.status, 0) << run.err;
  for (const std::string& written : {report, sitemap}) {
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(written))) << written;
  }
  EXPECT_NE(test::ReadFileBytes(sitemap).find(world.Url("/a.html")), std::string::npos);
  EXPECT_EQ(nlohmann::json::parse(test::ReadFileBytes(report))["exit_status"], 0);
  EXPECT_EQ(world.push.Pushes().size(), 2u);

  std::filesystem::remove(dailyLog);
  plant(dailyLog);
  const CliRun refused = RunCli(Args({"--depth", "0"}), scratch);
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("】无法读取：is a symbolic link，任务未开始"), std::string::npos) << refused.err;
  for (const std::string& victim : victims) {
    EXPECT_EQ(test::ReadFileBytes(victim), "keep") << victim;
    EXPECT_EQ(std::filesystem::status(victim).permissions(), std::filesystem::perms(0640)) << victim;
  }
  EXPECT_EQ(world.push.Pushes().size(), 2u);
}

// Today's daily log that cannot be read (over the size cap, a FIFO or a
// folder in its place) would let a run push again what today pushed: the
// task does not start, with the reason, before any push.
TEST_F(CliTest, ADailyLogThatCannotBeReadRefusesTheStart) {
  const std::string dailyLog = SuccessLogPath(world.dir.path(), SystemClock().Now());
  const struct {
    std::function<bool()> plant;
    std::string reason;
  } cases[] = {
      {[&] {
         std::filesystem::resize_file(dailyLog, kMaxSuccessLogBytes + 1);
         return true;
       },
       "larger than 1073741824 bytes"},
      {[&] { return mkfifo(dailyLog.c_str(), 0600) == 0; }, "not a regular file"},
      {[&] { return std::filesystem::create_directory(dailyLog); }, "Is a directory"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(dailyLog);
    ASSERT_TRUE(test::WriteFileBytes(dailyLog, "\r\n>" + world.Url("/a.html") + "<"));
    if (c.reason != "larger than 1073741824 bytes") std::filesystem::remove(dailyLog);
    ASSERT_TRUE(c.plant()) << c.reason;
    const CliRun run = RunCli(Args({"--depth", "0", "--quiet"}), scratch);
    EXPECT_EQ(run.status, 2) << c.reason;
    EXPECT_EQ(run.err, "今日推送成功日志【" + dailyLog + "】无法读取：" + c.reason +
                           "，任务未开始（否则今日已推送的URL会再推送一次）。请检查或移走该文件后再试\n");
  }
  std::filesystem::remove_all(dailyLog);
  EXPECT_EQ(world.push.Pushes().size(), 0u);
  EXPECT_EQ(world.site.RequestCount(), 0);
}

// Root (a service or cron job without its User=) in a directory another
// user owns: refused before anything is read or sent, since that user
// could lead root's writes anywhere.
TEST_F(CliTest, RootIsRefusedInADirectoryAnotherUserOwns) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  test::TempDir theirs;
  ASSERT_EQ(chown(theirs.path().c_str(), 65534, 65534), 0);
  const CliRun run = RunCli({"--dir", theirs.path(), "--site", world.Url("/"), "--token", "t", "--quota", "5"}, scratch);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "quillcast-cli: refusing to run as root in " + theirs.path() +
                         ", which belongs to user 65534; run it as that user (in a systemd unit: User=)\n");
  EXPECT_FALSE(std::filesystem::exists(ConfigFilePath(theirs.path())));
  EXPECT_EQ(world.site.RequestCount(), 0);
}

// A sitemap that cannot be written is said on stderr, also when --quiet
// keeps the log off the screen.
TEST_F(CliTest, ASitemapThatCannotBeWrittenIsSaidOnStderrEvenWhenQuiet) {
  const std::string sitemap = world.dir.File("no/such/dir/sitemap.xml");
  const CliRun run = RunCli(Args({"--depth", "0", "--quiet", "--write-sitemap", sitemap}), scratch);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "quillcast-cli: cannot write the sitemap " + sitemap + ": cannot write " + sitemap +
                         ": No such file or directory\n");
}

TEST_F(CliTest, BatchQuietRunWritesTheReportAndOnlyTheSummary) {
  world.push.SetReplies([this](const test::FakePushApi::Push& push) {
    // a1.html is not valid; the others are taken.
    const auto count = std::count(push.body.begin(), push.body.end(), '\n') + 1;
    return test::FakePushApi::Reply{R"({"remain":50,"success":)" + std::to_string(count - 1) +
                                    R"(,"not_valid":[")" + world.Url("/a1.html") + R"("]})"};
  });
  const std::string report = scratch.File("run.json");
  const CliRun run = RunCli(Args({"--depth", "1", "--no-filter-indexed", "--batch", "--quiet", "--report", report}),
                            scratch);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Lines(run.out), (std::vector<std::string>{"提交URL进度：3/3", "推送成功条数：2", "推送条数：3",
                                                      "所剩配额数量：50", "失败原因【not_valid】：1"}));
  EXPECT_EQ(world.push.Pushes().size(), 1u);  // one request for the three
  EXPECT_EQ(ReadProfileString(config, "Push", "Batch"), "True");

  const auto document = nlohmann::json::parse(test::ReadFileBytes(report));
  EXPECT_EQ(document["site"], world.Url("/"));
  EXPECT_EQ(document["options"]["batch"], true);
  EXPECT_EQ(document["options"]["depth"], "1");
  ASSERT_EQ(document["urls"].size(), 3u);
  EXPECT_EQ(document["urls"][0]["state"], "pushed");
  EXPECT_EQ(document["urls"][0]["level"], 1);
  EXPECT_FALSE(document["urls"][0].contains("reason"));
  EXPECT_EQ(document["urls"][2]["url"], world.Url("/a1.html"));
  EXPECT_EQ(document["urls"][2]["state"], "failed");
  EXPECT_EQ(document["urls"][2]["reason"], "not_valid");
  EXPECT_EQ(document["urls"][2]["level"], 2);
  EXPECT_EQ(document["totals"]["pushed"], 2);
  EXPECT_EQ(document["totals"]["by_reason"]["not_valid"], 1);
  EXPECT_EQ(document["exit_status"], 0);
  EXPECT_FALSE(document["start"].get<std::string>().empty());
  EXPECT_EQ(test::ReadFileBytes(report).find("tok-secret"), std::string::npos);
}

TEST_F(CliTest, ARefusedTokenEndsWithStatusThreeAndItsReason) {
  world.push.SetReplies([](const test::FakePushApi::Push&) {
    return test::FakePushApi::Reply{R"({"error":401,"message":"token is not valid"})", "application/json", 401};
  });
  const std::string report = scratch.File("refused.json");
  const CliRun run = RunCli(Args({"--depth", "0", "--no-filter-indexed", "--report", report}), scratch);
  EXPECT_EQ(run.status, 3) << run.err;
  const auto lines = Lines(run.out);
  ASSERT_GE(lines.size(), 5u);
  // The reasons, then one line for a cause that explains every failure.
  EXPECT_EQ(lines[lines.size() - 3], "失败原因【token is not valid】：1") << run.out;
  EXPECT_EQ(lines[lines.size() - 2], "失败原因【推送已停止，未发送】：1") << run.out;
  EXPECT_EQ(lines.back().rfind("全部推送均失败，原因：token is not valid。请检查", 0), 0u) << lines.back();
  EXPECT_EQ(Message(lines[lines.size() - 9]), "原因：token is not valid") << run.out;
  EXPECT_EQ(Message(lines[lines.size() - 8]).rfind("推送已停止：推送接口回复【token is not valid】", 0), 0u) << run.out;
  EXPECT_EQ(run.out.find("tok-secret"), std::string::npos);
  const auto document = nlohmann::json::parse(test::ReadFileBytes(report));
  EXPECT_EQ(document["exit_status"], 3);
  EXPECT_EQ(document["totals"]["failed"], 1);
  EXPECT_EQ(test::ReadFileBytes(report).find("tok-secret"), std::string::npos);

  // A start check that fails still leaves its report.
  const CliRun noToken = RunCli(Args({"--token", "", "--report", report}), scratch);
  EXPECT_EQ(noToken.status, 2);
  EXPECT_EQ(nlohmann::json::parse(test::ReadFileBytes(report))["messages"][0], "Token未填写！");
}

TEST_F(CliTest, ExtrasOptionsAreSavedAndTheSitemapIsWritten) {
  world.site.Page("/robots.txt", "User-agent: Baiduspider\nDisallow: /b.html\n", "text/plain");
  const std::string sitemap = scratch.File("sitemap.xml");
  const CliRun run = RunCli(Args({"--depth", "1", "--no-filter-indexed", "--skip-days", "3", "--robots", "--no-sitemap",
                                  "--write-sitemap", sitemap}),
                            scratch);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ShownSuccesses(run.out), (std::vector<std::string>{world.Url("/a.html"), world.Url("/a1.html")}));
  EXPECT_EQ(ReadProfileString(config, "Extras", "SkipDays"), "3");
  EXPECT_EQ(ReadProfileString(config, "Extras", "RobotsRules"), "True");
  // Off already: nothing to save.
  EXPECT_EQ(ReadProfileString(config, "Extras", "UseSitemap"), "");
  const std::string written = test::ReadFileBytes(sitemap);
  EXPECT_NE(written.find("<loc>" + world.Url("/a.html") + "</loc>"), std::string::npos) << written;
  EXPECT_NE(written.find("<loc>" + world.Url("/a1.html") + "</loc>"), std::string::npos) << written;

  // The saved options hold for the next run: today's pushes are skipped
  // when collected, so nothing is pushed and no push fails.
  const CliRun again = RunCli(Args({"--depth", "1"}), scratch);
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_TRUE(ShownSuccesses(again.out).empty());
  EXPECT_EQ(again.out.find("今日已推送成功,无需重复提交"), std::string::npos) << again.out;
  EXPECT_NE(again.out.find("第1层：跳过1条前3天内或今日已推送成功的URL（其页面仍抓取链接）"), std::string::npos) << again.out;
  EXPECT_EQ(world.push.PushedUrls().size(), 2u);

  const CliRun bad = RunCli(Args({"--skip-days", "-1"}), scratch);
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("--skip-days needs a whole number of days from 0 to 365"), std::string::npos);
}

// --parallel and --parallel-pushes: saved to the [Speed] section; the run
// shows what one request at a time shows; a value out of range ends the run.
TEST_F(CliTest, ParallelOptionsAreSavedAndChangeNothingShown) {
  const CliRun one = RunCli(Args({"--depth", "2", "--no-filter-indexed", "--parallel", "1"}), scratch);
  ASSERT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(ReadProfileString(config, "Speed", "ParallelRequests"), "1");
  for (const auto& entry : std::filesystem::directory_iterator(world.dir.path())) {
    if (entry.path().string().ends_with("推送成功日志.txt")) std::filesystem::remove(entry.path());
  }
  const CliRun many =
      RunCli(Args({"--depth", "2", "--no-filter-indexed", "--parallel", "4", "--parallel-pushes=3"}), scratch);
  ASSERT_EQ(many.status, 0) << many.err;
  EXPECT_EQ(ReadProfileString(config, "Speed", "ParallelRequests"), "4");
  EXPECT_EQ(ReadProfileString(config, "Speed", "ParallelPushes"), "3");
  // The remaining quota, last, goes on counting down at the interface.
  const auto messages = [](const std::string& out) {
    std::vector<std::string> all;
    for (const std::string& line : Lines(out)) all.push_back(Message(line));
    if (!all.empty()) all.pop_back();
    return all;
  };
  EXPECT_EQ(messages(many.out), messages(one.out));
  for (const char* bad : {"0", "17", "x", "-1"}) {
    EXPECT_EQ(RunCli(Args({"--parallel", bad}), scratch).status, 2) << bad;
    EXPECT_EQ(RunCli(Args({"--parallel-pushes", bad}), scratch).status, 2) << bad;
  }
  EXPECT_EQ(ReadProfileString(config, "Speed", "ParallelRequests"), "4");
}

// Where no option is given the saved settings hold: here the saved link
// pattern, which takes only the links to /a….
TEST_F(CliTest, SavedSettingsHoldWhereNoOptionIsGiven) {
  ASSERT_TRUE(WriteProfileString(config, "filter", "regular", UrlEncode(R"(href *= *['"]*(\S*/a\S*)["'])")));
  const CliRun run = RunCli(Args({"--depth", "1", "--no-filter-indexed"}), scratch);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ShownSuccesses(run.out), (std::vector<std::string>{world.Url("/a.html"), world.Url("/a1.html")}));
  EXPECT_EQ(run.out.find("URL匹配正则为空或无效"), std::string::npos) << run.out;
}

// Nothing to push: the summary shows the counters as the window's labels
// read before any push.
TEST_F(CliTest, ARunWithNothingToPushShowsTheCountersAtZero) {
  world.site.Page("/", "<p>no links</p>\n");
  const CliRun run = RunCli(Args({"--depth", "1", "--no-filter-indexed"}), scratch);
  ASSERT_EQ(run.status, 0) << run.err;
  const auto lines = Lines(run.out);
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(lines.end() - 4, lines.end()),
            (std::vector<std::string>{"提交URL进度：0/0", "推送成功条数：0", "推送条数：0", "所剩配额数量：0"}));
  EXPECT_EQ(world.push.Pushes().size(), 0u);
}

// A site address with credentials asks the interface nothing: the reason
// goes to stderr, and no quota is printed or saved.
TEST_F(CliTest, FetchQuotaRefusesASiteWithCredentials) {
  const std::string site = "http://user:pw@" + world.Url("/").substr(std::string("http://").size());
  const CliRun run = RunCli(Args({"--site", site, "--fetch-quota"}), scratch);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "网站地址不能包含用户名或密码，请删除后再试！\n");
  EXPECT_EQ(run.out.find("pw@"), std::string::npos) << run.out;
  EXPECT_EQ(world.push.Pushes().size(), 0u);
  EXPECT_EQ(ReadProfileString(config, "Api", "remain"), "100");  // as --quota saved it
}

// The search engine's security check switches the indexed check off for
// the rest of the run: the report says so, the settings keep it on.
TEST_F(CliTest, TheReportTellsTheIndexedCheckSwitchedItselfOff) {
  world.search.SetDefaultPage(test::FakeSearch::SecurityCheckPage());
  const std::string report = scratch.File("run.json");
  const CliRun run = RunCli(Args({"--depth", "0", "--filter-indexed", "--report", report}), scratch);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_FALSE(ShownSuccesses(run.out).empty());
  EXPECT_EQ(nlohmann::json::parse(test::ReadFileBytes(report))["options"]["filterIndexed"], false);
  EXPECT_EQ(ReadProfileString(config, "filter", "Included"), "True");
}

// A dry run lists on stdout what the real run then pushes, in its order,
// and asks nothing of the push interface, needs no token, writes no daily
// log and saves no option; the log and the summary go to stderr.
TEST_F(CliTest, ADryRunListsWhatTheRunThenPushesAndChangesNothing) {
  const std::string configText = test::ReadFileBytes(config);
  const std::string report = scratch.File("preview.json");
  const std::vector<std::string> preview{"--dir", world.dir.path(), "--site", world.Url("/"), "--quota", "50",
                                         "--depth", "1", "--no-filter-indexed", "--batch", "--parallel", "3",
                                         "--dry-run", "--report", report};
  const CliRun dry = RunCli(preview, scratch);
  ASSERT_EQ(dry.status, 0) << dry.err;
  EXPECT_TRUE(world.push.Pushes().empty());
  const std::vector<std::string> listed = Lines(dry.out);
  EXPECT_EQ(listed, (std::vector<std::string>{world.Url("/a.html"), world.Url("/b.html"), world.Url("/a1.html")}));
  const auto err = Lines(dry.err);
  ASSERT_GE(err.size(), 5u);
  EXPECT_EQ(Message(err.front()), "软件启动");
  EXPECT_EQ(std::vector<std::string>(err.end() - 4, err.end()),
            (std::vector<std::string>{"提交URL进度：3/3", "推送成功条数：0", "推送条数：3", "所剩配额数量："}));
  EXPECT_EQ(test::ReadFileBytes(config), configText);
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(world.dir.path())) files.push_back(entry.path().string());
  EXPECT_EQ(files, (std::vector<std::string>{config}));
  auto document = nlohmann::json::parse(test::ReadFileBytes(report));
  EXPECT_EQ(document["options"]["dryRun"], true);
  ASSERT_EQ(document["urls"].size(), 3u);
  for (const auto& url : document["urls"]) {
    EXPECT_EQ(url["state"], "would_push") << url;
    EXPECT_FALSE(url.contains("reason")) << url;
  }
  EXPECT_EQ(document["totals"]["would_push"], 3);
  EXPECT_EQ(document["totals"]["pushed"], 0);
  EXPECT_EQ(document["exit_status"], 0);

  // The run itself pushes just those, in that order.
  const CliRun real = RunCli(Args({"--depth", "1", "--no-filter-indexed"}), scratch);
  ASSERT_EQ(real.status, 0) << real.err;
  EXPECT_EQ(ShownSuccesses(real.out), listed);
  auto pushed = world.push.PushedUrls();
  std::sort(pushed.begin(), pushed.end());
  auto sortedListed = listed;
  std::sort(sortedListed.begin(), sortedListed.end());
  EXPECT_EQ(pushed, sortedListed);

  // Pushed today now: a preview says so, as the run would, and lists none.
  const CliRun again = RunCli(preview, scratch);
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out, "");
  EXPECT_EQ(Lines(again.err).back(), "失败原因【今日已推送成功】：3");
  document = nlohmann::json::parse(test::ReadFileBytes(report));
  for (const auto& url : document["urls"]) EXPECT_EQ(url["state"], "already_pushed") << url;
  EXPECT_EQ(world.push.Pushes().size(), 3u);
}

TEST_F(CliTest, PrintsItsVersionAndNamesAMistypedOption) {
  const CliRun version = RunCli({"--version"}, scratch);
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "quillcast-cli " + std::string(kVersionText) + "\n");
#ifdef QC_PROJECT_VERSION
  EXPECT_EQ(kVersionText, QC_PROJECT_VERSION);  // the program's and the build's
#endif
  const CliRun typo = RunCli({"--dept", "2"}, scratch);
  EXPECT_EQ(typo.status, 2);
  EXPECT_EQ(Lines(typo.err).front(), "quillcast-cli: unknown argument: --dept (did you mean --depth?)");
  EXPECT_EQ(typo.out, "");
}

// The live status line: on a terminal unless told otherwise, elsewhere only
// when asked for; never under a log line, never wider than the terminal,
// gone at the end.
TEST_F(CliTest, AStatusLineOnATerminalOnlyAndNeverOverALogLine) {
  // Slow pushes, one at a time: the line is redrawn while they go.
  world.push.SetReplies([](const test::FakePushApi::Push&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return test::FakePushApi::Reply{R"({"remain":1,"success":1})"};
  });
  struct Case {
    const char* name;
    unsigned short columns;  // 0: stdout and stderr are files
    std::vector<std::string> more;
    bool shown;
  };
  const Case cases[] = {
      {"terminal", 200, {}, true},
      {"narrow terminal", 40, {}, true},
      {"terminal, --no-progress", 200, {"--no-progress"}, false},
      {"terminal, --quiet", 200, {"--quiet"}, false},
      {"files", 0, {}, false},
      {"files, --progress", 0, {"--progress"}, true},
  };
  for (const Case& c : cases) {
    for (const auto& entry : std::filesystem::directory_iterator(world.dir.path())) {
      if (entry.path().string().ends_with("推送成功日志.txt")) std::filesystem::remove(entry.path());
    }
    std::vector<std::string> more{"--depth", "1", "--no-filter-indexed", "--parallel-pushes", "1"};
    more.insert(more.end(), c.more.begin(), c.more.end());
    const bool terminal = c.columns > 0;
    const CliRun run = terminal ? RunCliOnTerminal(Args(more), c.columns) : RunCli(Args(more), scratch);
    ASSERT_EQ(run.status, 0) << c.name << ": " << run.err << run.out;
    // On the terminal both streams show as one; else the line is stderr's.
    const test::TerminalBytes screen = test::ReadTerminal(terminal ? run.out : run.err);
    EXPECT_FALSE(screen.malformed) << c.name;
    EXPECT_EQ(screen.writtenOverStatus, 0) << c.name;
    EXPECT_FALSE(screen.statusLeft) << c.name;
    EXPECT_EQ(!screen.draws.empty(), c.shown) << c.name;
    if (terminal) {
      for (const std::string& draw : screen.draws) EXPECT_LT(draw.size(), c.columns) << c.name << ": " << draw;
    }
    if (c.shown && c.columns != 40) {
      const bool pushing = std::any_of(screen.draws.begin(), screen.draws.end(), [](const std::string& draw) {
        return draw.find("| accepted 3 | pushed 1/3 ok 1 failed 0 |") != std::string::npos;
      });
      EXPECT_TRUE(pushing) << c.name;
    }
    if (terminal) {
      ASSERT_FALSE(screen.lines.empty()) << c.name;
      EXPECT_EQ(screen.lines.back(), "所剩配额数量：1") << c.name;
    } else {
      EXPECT_EQ(run.out.find_first_of("\r\x1b"), std::string::npos) << c.name;
      if (!c.shown) {
        EXPECT_EQ(run.err, "") << c.name;
      }
    }
  }
}

// Both targets in one run: Baidu's lines and counters as always, IndexNow's
// lines, its totals in the summary and per URL in the report, its options
// saved; a second run the same day sends nothing more to IndexNow.
TEST_F(CliTest, PushesToBaiduAndSubmitsToIndexNowInOneRun) {
  test::FakeIndexNow indexNow;
  ASSERT_TRUE(indexNow.Start());
  const std::string key = "0f2d9c4b-77aa";
  world.site.Page("/" + key + ".txt", key, "text/plain");
  const std::string report = scratch.File("both.json");
  const CliRun run = RunCli(Args({"--depth", "1", "--no-filter-indexed", "--quiet", "--report", report, "--indexnow",
                                  key, "--indexnow-endpoint", indexNow.Endpoint()}),
                            scratch);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Lines(run.out), (std::vector<std::string>{"提交URL进度：3/3", "推送成功条数：3", "推送条数：3",
                                                      "所剩配额数量：2997", "IndexNow提交成功条数：3，失败：0，今日已提交：0"}));
  EXPECT_EQ(world.push.PushedUrls().size(), 3u);
  ASSERT_EQ(indexNow.UrlLists().size(), 1u);
  EXPECT_EQ(indexNow.UrlLists()[0], (std::vector<std::string>{world.Url("/a.html"), world.Url("/b.html"), world.Url("/a1.html")}));
  EXPECT_EQ(ReadProfileString(config, "IndexNow", "Enabled"), "True");
  EXPECT_EQ(ReadProfileString(config, "IndexNow", "Key"), key);
  EXPECT_EQ(ReadProfileString(config, "IndexNow", "Endpoint"), indexNow.Endpoint());
  const auto document = nlohmann::json::parse(test::ReadFileBytes(report));
  EXPECT_EQ(document["urls"][0]["targets"],
            nlohmann::json::parse(R"({"baidu": {"state": "pushed"}, "indexnow": {"state": "accepted"}})"));
  EXPECT_EQ(document["totals"]["indexnow"]["accepted"], 3);

  // The saved settings hold: IndexNow is asked nothing again today.
  indexNow.SetReplies({403});
  const CliRun again = RunCli(Args({"--depth", "1", "--report", report}), scratch);
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_TRUE(indexNow.Submissions().empty());
  EXPECT_NE(again.out.find("IndexNow：3条URL已提交成功,无需重复提交"), std::string::npos) << again.out;
  EXPECT_EQ(nlohmann::json::parse(test::ReadFileBytes(report))["urls"][0]["targets"]["indexnow"]["state"],
            "already_submitted");

  // A 403 names its reason in the log, the summary and the report.
  world.site.Page("/c.html", "<p>c</p>");
  world.site.Page("/", "<a href=\"/c.html\">c</a>\n");
  const CliRun refused = RunCli(Args({"--depth", "1", "--report", report}), scratch);
  ASSERT_EQ(refused.status, 0) << refused.err;
  EXPECT_NE(refused.out.find("IndexNow：提交1条，失败（IndexNow 403: key not valid）"), std::string::npos) << refused.out;
  EXPECT_NE(refused.out.find("IndexNow失败原因【IndexNow 403: key not valid】：1"), std::string::npos);
  EXPECT_EQ(nlohmann::json::parse(test::ReadFileBytes(report))["urls"][0]["targets"]["indexnow"]["reason"],
            "IndexNow 403: key not valid");

  const CliRun off = RunCli(Args({"--depth", "0", "--no-indexnow"}), scratch);
  ASSERT_EQ(off.status, 0) << off.err;
  EXPECT_EQ(ReadProfileString(config, "IndexNow", "Enabled"), "False");
  EXPECT_EQ(ReadProfileString(config, "IndexNow", "Key"), key);
}

}  // namespace
}  // namespace qc
