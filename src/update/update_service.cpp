/*
 * Connects the update code to the settings: each entry point reads the update server from the
 * endpoints in the run directory's settings file, then runs the start-up check, restarts after the
 * first start, or fills the about window's context.
 */
#include "update/update_service.h"

#include <cstdio>

#include "app/config_file.h"
#include "app/endpoints.h"
#include "update/restart.h"

namespace qc {
namespace {

Text UpdateServerOf(const std::string& runDirectory) {
  return LoadEndpoints(ConfigFilePath(runDirectory)).updateServer;
}

}  // namespace

// endProgram is left empty, so the caller ends the program itself: true means carry on, false
// means the start-up outcome (Yes or No to a newer version) ends it.
bool CheckForUpdateAtStart(const std::string& runDirectory, double installedVersion, Prompter& prompter) {
  DesktopBrowserOpener browser;
  const UpdateCheck check{UpdateServerOf(runDirectory), installedVersion, prompter, browser, {}};
  return !ProgramEnds(CheckForUpdate(true, check), true);
}

bool RestartAfterDefaultSettings(const std::string& runDirectory, Prompter& prompter) {
  RestartRequest request;
  request.runDirectory = runDirectory;
  return RestartAfterFirstStart(ConfigFilePath(runDirectory), request, prompter) == RestartResult::Started;
}

// The version text has two decimals: 3 shows as "3.00" and 2.7 as "2.70".
AboutContext AboutContextFor(const std::string& runDirectory, double installedVersion, Prompter* prompter) {
  AboutContext context;
  context.serverUrl = UpdateServerOf(runDirectory);
  char version[32];
  std::snprintf(version, sizeof version, "%.2f", installedVersion);
  context.facts = {version, runDirectory};
  context.installedVersion = installedVersion;
  context.prompter = prompter;
  return context;
}

}  // namespace qc
