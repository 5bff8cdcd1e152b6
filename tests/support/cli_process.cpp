/*
 * Runs a program in a forked child with stdout and stderr redirected to files in the scratch
 * directory. When a line count is set, stdout instead goes to a pipe: the parent reads that many
 * lines from it and closes it, as `head` does. The parent then polls for the child's exit for up
 * to 90 seconds and kills the child when the time runs out.
 */
#include "support/cli_process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace qc::test {

CliRun RunCli(const char* program, const std::vector<std::string>& args, const TempDir& scratch, std::atomic<pid_t>* pid,
              const CliSetup& setup) {
  const std::string outPath = scratch.File("stdout.txt");
  const std::string errPath = scratch.File("stderr.txt");
  int outPipe[2] = {-1, -1};
  // The pipe exists only when a line count is set. If creating it fails, the run returns a default
  // `CliRun` with status -1.
  if (setup.closeOutputAfterLines >= 0 && pipe(outPipe) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    FILE* out = std::freopen(outPath.c_str(), "w", stdout);
    FILE* err = std::freopen(errPath.c_str(), "w", stderr);
    if (!out || !err) _exit(127);
    // `dup2` comes after `freopen`, so the pipe replaces the file on fd 1. The child drops its
    // read end so that, once the parent closes its own, no reader is left.
    if (outPipe[1] >= 0 && (dup2(outPipe[1], 1) < 0 || close(outPipe[0]) != 0)) _exit(127);
    std::vector<char*> argv{const_cast<char*>(program)};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    // These defaults are set first, so entries in the setup can override either one.
    setenv("LC_ALL", "C", 1);
    unsetenv("QUILLCAST_TOKEN");
    for (const auto& [name, value] : setup.environment) setenv(name.c_str(), value.c_str(), 1);
    execv(program, argv.data());
    _exit(127);
  }
  if (pid) pid->store(child);
  std::string piped;
  if (outPipe[0] >= 0) {
    // Without closing the write end here, `read` would never see end-of-file after the child
    // exits.
    close(outPipe[1]);
    int lines = 0;
    char c = 0;
    // Reading one byte at a time stops right after the Nth newline. For example, N = 2 on
    // "a\nb\nc\n" keeps "a\nb\n".
    while (lines < setup.closeOutputAfterLines && read(outPipe[0], &c, 1) == 1) {
      piped += c;
      if (c == '\n') ++lines;
    }
    close(outPipe[0]);
    if (setup.outputClosed) setup.outputClosed->store(true);
  }
  CliRun run;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // For example, a `SIGKILL` at the deadline gives 128 + 9 = 137.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.out = outPipe[0] >= 0 ? piped : ReadFileBytes(outPath);
  run.err = ReadFileBytes(errPath);
  return run;
}

}  // namespace qc::test
