// Runs a program of ours as a separate process, as a user would, with its
// standard output and error caught in files of a scratch directory.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_dir.h"

namespace qc::test {

struct CliRun {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};

// How a run is set up beyond its arguments.
struct CliSetup {
  std::vector<std::pair<std::string, std::string>> environment;
  // >= 0: stdout is a pipe that is closed after this many lines were read
  // (as `| head -n N` does).
  int closeOutputAfterLines = -1;
  // Set once that pipe is closed.
  std::atomic<bool>* outputClosed = nullptr;
};

// Starts `program` with `args` (LC_ALL=C, no QUILLCAST_TOKEN, then the
// setup's environment) and waits up to 90 s for it; `pid` receives its
// process id for signals.
CliRun RunCli(const char* program, const std::vector<std::string>& args, const TempDir& scratch,
              std::atomic<pid_t>* pid = nullptr, const CliSetup& setup = {});

}  // namespace qc::test
