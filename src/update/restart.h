// Self-restart: a small shell script in the run directory waits a moment,
// deletes itself and starts the program again with the same arguments;
// the running process starts it detached and ends at once.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/ports.h"

namespace qc {

inline constexpr std::string_view kRestartScriptName = "Restart.sh";
inline constexpr int kDefaultRestartDelaySeconds = 2;

// The delay asked for when it is given and at least 1, else the default.
int RestartDelay(std::optional<int> delaySeconds);

// `text` as one word for the shell, in single quotes.
std::string ShellQuote(std::string_view text);

// The script: wait `delaySeconds`, delete `scriptPath`, then replace the
// shell with the program. Deleting first means a program that restarts
// again at once writes its own script without the old one deleting it.
std::string RestartScriptText(const std::string& scriptPath, const std::string& executable,
                              const std::vector<std::string>& arguments, int delaySeconds);

// This process's executable file and its arguments (argv[1] on), as the
// kernel recorded them when it started, before any library edited argv.
std::string OwnExecutable();
std::vector<std::string> OwnArguments();

struct RestartRequest {
  std::string runDirectory;  // where the script is written
  std::optional<int> delaySeconds;
  // Empty: OwnExecutable() and OwnArguments().
  std::string executable;
  std::optional<std::vector<std::string>> arguments;
  // Ends the process once the script runs; empty: exit status 0 at once,
  // with nothing saved and no clean-up. Tests pass one that returns.
  std::function<void()> endProgram;
};

enum class RestartResult {
  Started,           // the script runs; endProgram has been called
  ProgramMissing,    // the executable file is not there: nothing was done
  ScriptNotWritten,  // the run directory took no script: the program goes on
  NotStarted,        // the shell could not be started: the program goes on
  SettingsMissing,   // (RestartAfterFirstStart) the settings file is still missing
};

// Writes the script and starts it in a session of its own, then calls
// `endProgram`. Returns only when the restart could not start, or when
// `endProgram` returns.
RestartResult RestartProgram(const RestartRequest& request);

// The restart after a first start has written the default settings file
// at `configPath`. When the file is still not there, the restarted program
// would write, miss and restart again without end: instead the program
// goes on with the defaults in memory and `prompter` says why, once.
RestartResult RestartAfterFirstStart(const std::string& configPath, const RestartRequest& request, Prompter& prompter);

}  // namespace qc
