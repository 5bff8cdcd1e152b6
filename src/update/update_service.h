// The update service as the window program plugs it in: one call per place
// in start-up and in the main window, each reading the update server from
// the settings file of the run directory.
#pragma once

#include <string>

#include "app/ports.h"
#include "update/about_window.h"

namespace qc {

// Before the main window opens. False when the program is to end (an
// update was offered: Yes opened it, No declined it).
bool CheckForUpdateAtStart(const std::string& runDirectory, double installedVersion, Prompter& prompter);

// After a first start wrote the default settings file: restarts the
// program, and this process ends with status 0 without returning. Returns
// false when it could not restart (the settings file is still missing,
// which `prompter` explains, or the program or the script could not be
// had); the window then goes on.
bool RestartAfterDefaultSettings(const std::string& runDirectory, Prompter& prompter);

// What the about page and the about window show for this run directory.
// `prompter` shows the update check's boxes from the about page and must
// outlive the page's box.
AboutContext AboutContextFor(const std::string& runDirectory, double installedVersion, Prompter* prompter);

}  // namespace qc
