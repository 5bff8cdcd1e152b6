/*
 * Restarts the program through a shell script in the run directory. RestartProgram finds the
 * executable and its arguments (from /proc when they are not given), builds the script with
 * RestartScriptText and ShellQuote, and writes it with mode 0700. It then starts the script
 * through StartDetached and ends this process. When a step fails before the shell runs, the caller
 * gets a result naming that step and a script that was written is removed. RestartAfterFirstStart
 * first checks that the settings file exists, so that a missing file cannot cause endless
 * restarts.
 */
#include "update/restart.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "app/config_file.h"
#include "base/encoding.h"
#include "base/file_io.h"

namespace qc {
namespace {

// Following symlinks, a path is true only when it names a regular file: an empty path, a missing
// one or a directory gives false.
bool IsRegularFile(const std::string& path) {
  struct stat info {};
  return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Starts "/bin/sh script" as the grandchild of this process, in a new
// session, with no terminal input and none of this process's other files
// open. True once the shell is running (its exec succeeded).
bool StartDetached(const std::string& scriptPath) {
  // Everything the children need is prepared here: after fork only
  // async-signal-safe calls are allowed in a process with threads.
  char shell[] = "/bin/sh";
  std::string script = scriptPath;
  char* const argv[] = {shell, script.data(), nullptr};
  // The descriptor bound is read before fork; an unknown or very large limit is capped at 65536 to
  // keep the grandchild's loop short.
  long maxFd = ::sysconf(_SC_OPEN_MAX);
  if (maxFd < 0 || maxFd > 65536) maxFd = 65536;

  // The grandchild reports a failed exec through this pipe; a successful
  // exec closes it empty.
  int report[2];
  // Both ends are close-on-exec, so the write end disappears when the grandchild's exec succeeds;
  // that is why an empty read means success.
  if (::pipe2(report, O_CLOEXEC) != 0) return false;

  const pid_t child = ::fork();
  if (child < 0) {
    ::close(report[0]);
    ::close(report[1]);
    return false;
  }
  // The child starts a new session and forks again. It exits right away with 0 when that fork
  // worked and 1 when it failed, and the shell runs on in the grandchild.
  if (child == 0) {
    ::setsid();
    const pid_t grandchild = ::fork();
    if (grandchild != 0) ::_exit(grandchild < 0 ? 1 : 0);
    const int null = ::open("/dev/null", O_RDONLY);
    if (null >= 0 && null != STDIN_FILENO) {
      ::dup2(null, STDIN_FILENO);
      ::close(null);
    }
    // Every descriptor from 3 upward is marked close-on-exec rather than closed. report[1] is
    // skipped because it must stay usable if execv fails, and it is already close-on-exec from
    // pipe2.
    for (int fd = 3; fd < maxFd; ++fd) {
      if (fd != report[1]) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    ::execv(shell, argv);
    // errno is saved before write can change it; exit status 127 ends a grandchild whose exec
    // failed.
    const int error = errno;
    [[maybe_unused]] const ssize_t written = ::write(report[1], &error, sizeof error);
    ::_exit(127);
  }

  ::close(report[1]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int error = 0;
  ssize_t got = 0;
  // read gives 0 only once every write end is closed: this process closed its own, the child has
  // exited, and the grandchild's closes at a successful exec. A failed exec writes its errno, so
  // got is then positive.
  do {
    got = ::read(report[0], &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  ::close(report[0]);
  // Both the child's status 0 (the second fork worked) and an empty pipe (the exec worked) are
  // needed.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 && got == 0;
}

}  // namespace

int RestartDelay(std::optional<int> delaySeconds) {
  // A delay that is missing, zero or negative becomes the default: RestartDelay(0) is 2,
  // RestartDelay(5) is 5.
  return delaySeconds && *delaySeconds >= 1 ? *delaySeconds : kDefaultRestartDelaySeconds;
}

std::string ShellQuote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    // Inside single quotes only the quote itself is special, so it is written as close, escaped
    // quote, reopen: it's becomes 'it'\''s'.
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  out += '\'';
  return out;
}

std::string RestartScriptText(const std::string& scriptPath, const std::string& executable,
                              const std::vector<std::string>& arguments, int delaySeconds) {
  std::string command = "exec " + ShellQuote(executable);
  for (const auto& argument : arguments) command += " " + ShellQuote(argument);
  return "#!/bin/sh\n"
         "sleep " + std::to_string(delaySeconds) + "\n"
         "rm -f -- " + ShellQuote(scriptPath) + "\n" +
         command + "\n";
}

std::string OwnExecutable() {
  char path[PATH_MAX];
  // readlink writes no terminator, so the string is built from the returned length.
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return {};
  return std::string(path, static_cast<std::size_t>(length));
}

std::vector<std::string> OwnArguments() {
  std::string cmdline;
  // The file holds each argument followed by a NUL; an unreadable file or one over 1 MiB gives no
  // arguments. For example, "qc\0-v\0" splits into "qc" and "-v" with no empty word at the end,
  // and dropping the program name leaves {"-v"}.
  if (ReadWholeFile("/proc/self/cmdline", cmdline, 1024 * 1024) != ReadStatus::Ok) return {};
  std::vector<std::string> words;
  std::size_t start = 0;
  while (start < cmdline.size()) {
    std::size_t end = cmdline.find('\0', start);
    if (end == std::string::npos) end = cmdline.size();
    words.emplace_back(cmdline, start, end - start);
    start = end + 1;
  }
  if (!words.empty()) words.erase(words.begin());
  return words;
}

RestartResult RestartProgram(const RestartRequest& request) {
  // A rebuilt or removed program shows as "path (deleted)", which is no file.
  const std::string executable = request.executable.empty() ? OwnExecutable() : request.executable;
  if (!IsRegularFile(executable)) return RestartResult::ProgramMissing;
  const std::vector<std::string> arguments = request.arguments ? *request.arguments : OwnArguments();

  // An empty run directory means the current one, and a slash is added only when missing, so
  // "/data" and "/data/" both give "/data/Restart.sh".
  std::string scriptPath = request.runDirectory.empty() ? std::string(".") : request.runDirectory;
  if (scriptPath.back() != '/') scriptPath += '/';
  scriptPath += kRestartScriptName;
  const std::string script = RestartScriptText(scriptPath, executable, arguments, RestartDelay(request.delaySeconds));
  if (!WriteFileAtomically(scriptPath, script, 0700)) return RestartResult::ScriptNotWritten;
  if (!StartDetached(scriptPath)) {
    ::unlink(scriptPath.c_str());
    return RestartResult::NotStarted;
  }
  // Without endProgram the process exits here, so Started is returned only when endProgram
  // returns.
  if (request.endProgram) {
    request.endProgram();
  } else {
    ::_exit(0);
  }
  return RestartResult::Started;
}

RestartResult RestartAfterFirstStart(const std::string& configPath, const RestartRequest& request, Prompter& prompter) {
  if (!ConfigFileExists(configPath)) {
    prompter.ShowMessage(Utf8ToText("无法创建设置文件：" + configPath +
                                    "\r\n程序不会重新启动，本次使用默认设置运行，修改的设置无法保存。"),
                         Text(), MessageIcon::Warning);
    return RestartResult::SettingsMissing;
  }
  return RestartProgram(request);
}

}  // namespace qc
