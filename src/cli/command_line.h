// quillcast-cli's command line: the options stand for what a user would
// type into the window, over the saved settings.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/task_settings.h"

namespace qc {

extern const std::string_view kCliUsage;

// What the command line asked for (UTF-8); an option not given keeps the
// saved setting.
struct CliOptions {
  std::optional<std::string> dir;
  // A site profile of the run directory: a folder under sites/ or an address.
  std::optional<std::string> profile;
  std::optional<std::string> site;
  std::optional<std::string> token;
  std::optional<std::string> tokenFile;
  std::optional<std::string> depth;
  std::optional<std::string> quota;
  std::optional<std::string> parallel;
  std::optional<std::string> parallelPushes;
  std::optional<bool> filterIndexed;
  std::optional<bool> batch;
  std::optional<std::string> report;
  bool quiet = false;
  // The [Extras] options.
  std::optional<std::string> skipDays;
  std::optional<bool> useSitemap;
  std::optional<bool> robotsRules;
  std::optional<std::string> writeSitemap;
  // IndexNow: --indexnow KEY turns it on with that key, --no-indexnow off.
  std::optional<std::string> indexNowKey;
  std::optional<std::string> indexNowKeyLocation;
  std::optional<std::string> indexNowEndpoint;
  bool noIndexNow = false;
  bool fetchQuota = false;
  bool help = false;
  bool version = false;
  // A preview: the URLs a run would push, on stdout; nothing pushed or saved.
  bool dryRun = false;
  // Another task runs in the directory: wait for it instead of ending.
  bool wait = false;
  // The live status line: forced on or off; none: on when stderr is a
  // terminal and the run is not quiet.
  std::optional<bool> progress;
};

// "quillcast-cli VERSION", the answer to --version.
std::string VersionLine();

// Reads argv[1..argc-1] ("--name value" or "--name=value") into `options`;
// why they cannot be used, when they cannot.
std::optional<std::string> ParseCommandLine(int argc, const char* const* argv, CliOptions& options);

// The token of the run: --token, else the first line of --token-file, else
// `environment` (QUILLCAST_TOKEN); none of them: the saved one (no
// `token`). `error`: why the token file could not be read.
struct ChosenToken {
  std::optional<std::string> token;
  std::optional<std::string> error;
};
ChosenToken ChooseToken(const CliOptions& options, const char* environment);

// The task's settings: `saved` with the options given over it.
TaskSettings WithOptions(TaskSettings saved, const CliOptions& options, const std::optional<std::string>& token);

}  // namespace qc
