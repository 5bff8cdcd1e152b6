// The program's start: the skin, the update check, the main window and its
// event loop.
#pragma once

#include <functional>
#include <string>

#include "window/startup_hooks.h"

namespace qc {

// Arguments: --dir DIR (the run directory; default: the program's own
// directory), --screenshots DIR (render each tab page to DIR and end),
// --exit-when-shown (end as soon as the window is up; for timing start-up).
// Returns the exit status: 0 when the window was closed, 2 for arguments
// that cannot be used.
// `makeHooks` gives the start-up hooks for the run directory.
int StartApplication(int& argc, char** argv,
                     const std::function<StartupHooks(const std::string& runDirectory)>& makeHooks = DefaultStartupHooks);

}  // namespace qc
