/*
 * Runs the restart probe as a child process and follows it through its own restart. The test
 * checks that the program comes back with the same arguments in a session of its own, and that the
 * restart script deletes itself. Further tests check the exact text of the script and the clamping
 * of its delay. They also check the results when the program, the run directory or the settings
 * file is missing, in which cases the program is not ended.
 */
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/config_file.h"
#include "base/encoding.h"
#include "support/fake_ports.h"
#include "support/temp_dir.h"
#include "update/restart.h"

// posix_spawn is given the current environment through environ.
extern char** environ;

namespace qc {
namespace {

namespace fs = std::filesystem;

// getline drops the empty piece after a final separator, so "a\x1fb\x1f" gives {"a", "b"}.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> pieces;
  std::string piece;
  std::istringstream in(text);
  while (std::getline(in, piece, separator)) pieces.push_back(piece);
  return pieces;
}

TEST(Restart, TheProgramComesBackWithTheSameArgumentsAndTheScriptIsGone) {
  test::TempDir dir;
  // The first argument is the probe's run directory. The others hold spaces, quotes, non-ASCII
  // text, shell syntax and a line break, and each must come back byte for byte.
  const std::vector<std::string> arguments = {dir.path(), "--dir",  dir.path() + "/sub dir", "it's",
                                              "日本語",    "$HOME", "`id`; rm -rf x",         "a\nb"};
  std::vector<char*> argv;
  std::string program = QC_RESTART_PROBE;
  argv.push_back(program.data());
  // posix_spawn takes mutable char pointers, so they point into copies of the arguments.
  std::vector<std::string> copies = arguments;
  for (auto& argument : copies) argv.push_back(argument.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // The first run ends at once with status 0, leaving the script behind it.
  ASSERT_TRUE(WIFEXITED(status));
  // Status 0, rather than the probe's 3, shows that RestartProgram ended the run itself instead of
  // returning. The script is still present because it sleeps before deleting itself.
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(fs::exists(dir.File(std::string(kRestartScriptName))));

  std::vector<std::string> runs;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (std::chrono::steady_clock::now() < deadline) {
    // Lines hold one argument with a line break: split runs at "\x1f\n".
    const std::string record = test::ReadFileBytes(dir.File("runs.txt"));
    runs.clear();
    std::size_t start = 0;
    // Each record ends in "\x1f\n". The argument "a\nb" contains a bare line break without the
    // separator before it, so it stays inside its record.
    for (std::size_t end; (end = record.find("\x1f\n", start)) != std::string::npos; start = end + 2) {
      runs.push_back(record.substr(start, end - start));
    }
    if (runs.size() >= 2) break;
    // Polls every 50 ms for up to 15 seconds, long enough for the one-second delay of the script.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(runs.size(), 2u) << "the program did not come back";
  const auto first = Split(runs[0], '\x1f');
  const auto second = Split(runs[1], '\x1f');
  // One session id followed by the eight arguments.
  ASSERT_EQ(first.size(), arguments.size() + 1);
  EXPECT_EQ(std::vector<std::string>(first.begin() + 1, first.end()), arguments);
  EXPECT_EQ(std::vector<std::string>(second.begin() + 1, second.end()), arguments);
  // Detached: the new run leads a session of its own.
  EXPECT_NE(first[0], second[0]);
  // The second run is in neither the first run's session nor the test's, so it was detached.
  EXPECT_NE(second[0], std::to_string(getsid(0)));
  EXPECT_FALSE(fs::exists(dir.File(std::string(kRestartScriptName))));
}

TEST(Restart, TheScriptWaitsTheDelayAskedForOrTwoSeconds) {
  // An unset, zero or negative delay becomes 2 seconds; a positive delay is kept as given.
  const std::pair<std::optional<int>, int> delays[] = {{std::nullopt, 2}, {0, 2}, {-3, 2}, {1, 1}, {7, 7}};
  for (const auto& [asked, waited] : delays) {
    const std::string script = RestartScriptText("/r/Restart.sh", "/opt/q c/quillcast", {"--dir", "/r"},
                                                 RestartDelay(asked));
    EXPECT_NE(script.find("\nsleep " + std::to_string(waited) + "\n"), std::string::npos) << script;
  }
  // Each word is single-quoted, so a path with a space stays one word. The script sleeps, removes
  // itself, then execs the program in its place.
  EXPECT_EQ(RestartScriptText("/r/Restart.sh", "/opt/q c/quillcast", {"--dir", "/r"}, 2),
            "#!/bin/sh\nsleep 2\nrm -f -- '/r/Restart.sh'\nexec '/opt/q c/quillcast' '--dir' '/r'\n");
}

TEST(Restart, WhenItCannotStartTheProgramGoesOn) {
  test::TempDir dir;
  int ended = 0;
  RestartRequest request;
  request.runDirectory = dir.path();
  request.endProgram = [&] { ++ended; };

  request.executable = dir.File("no-such-program");
  // A missing program is detected before any script is written.
  EXPECT_EQ(RestartProgram(request), RestartResult::ProgramMissing);
  EXPECT_FALSE(fs::exists(dir.File(std::string(kRestartScriptName))));

  request.executable = "/bin/true";
  request.runDirectory = dir.File("missing/dir");
  // A run directory that does not exist means the script cannot be written. In neither failure
  // case is endProgram called, so the caller goes on running.
  EXPECT_EQ(RestartProgram(request), RestartResult::ScriptNotWritten);
  EXPECT_EQ(ended, 0);
}

TEST(Restart, AFirstStartWhoseSettingsFileCouldNotBeMadeSaysWhyAndDoesNotRestart) {
  test::TempDir dir;
  int ended = 0;
  RestartRequest request;
  request.runDirectory = dir.path();
  request.executable = "/bin/true";
  request.arguments = std::vector<std::string>{};
  request.delaySeconds = 1;
  request.endProgram = [&] { ++ended; };

  // Where the settings file cannot be created, it stays missing.
  const std::string blocked = dir.File("not-a-dir") + "/" + std::string(kConfigFileName);
  // "not-a-dir" is a regular file, so no settings file can be created beneath it.
  ASSERT_TRUE(test::WriteFileBytes(dir.File("not-a-dir"), "a file"));
  EXPECT_FALSE(WriteDefaultConfigFile(blocked));
  test::ScriptedPrompter prompter;
  // Without the settings file there is no restart: one warning box naming the path, no script, and
  // no end of the program.
  EXPECT_EQ(RestartAfterFirstStart(blocked, request, prompter), RestartResult::SettingsMissing);
  EXPECT_EQ(ended, 0);
  EXPECT_FALSE(fs::exists(dir.File(std::string(kRestartScriptName))));
  const auto shown = prompter.ShownBoxes();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].icon, MessageIcon::Warning);
  EXPECT_NE(TextToUtf8(shown[0].text).find("无法创建设置文件：" + blocked), std::string::npos);

  // Once the file is there, the restart goes ahead.
  const std::string config = ConfigFilePath(dir.path());
  ASSERT_TRUE(WriteDefaultConfigFile(config));
  test::ScriptedPrompter quiet;
  // Once the file exists, the restart starts, ends the program once and shows no box.
  EXPECT_EQ(RestartAfterFirstStart(config, request, quiet), RestartResult::Started);
  EXPECT_EQ(ended, 1);
  EXPECT_TRUE(quiet.ShownBoxes().empty());
}

}  // namespace
}  // namespace qc
