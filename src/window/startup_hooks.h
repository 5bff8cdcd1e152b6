// The places where the skin, the update check, the restart and the about
// pages plug into start-up and the main window. Each hook may be empty;
// an empty hook does nothing (a check that is not there lets start-up go
// on, a restart that is not there lets the window go on with the file it
// has just written).
#pragma once

#include <functional>
#include <string>

class QTextBrowser;
class QWidget;

namespace qc {

struct StartupHooks {
  // The skin chosen in the settings (kSystemLook, a preset 1 to 5, or
  // kRandomSkin: one drawn now): before the window exists, and again when
  // the user chooses another.
  std::function<void(int skin)> applySkin;
  // Before the window exists, with atStartup true: false ends the program.
  std::function<bool(bool atStartup)> checkForUpdate;
  // After the default settings file was written: starts the program anew;
  // true when a new instance is on its way and this one is to end; false
  // (after saying why) when the file is still missing or no restart could
  // be started.
  std::function<bool()> restartProgram;
  // The "关于软件" link under the tabs.
  std::function<void(QWidget* mainWindow)> openAboutWindow;
  // The about page's three choices (1 about, 2 announcements, 3 update
  // check), shown in the page's browser box.
  std::function<void(int choice, QTextBrowser* browser)> showAboutPage;
};

// The hooks the program starts with, for the run directory: the skin
// presets over the application palette, the update service reading its
// server from the run directory's settings file.
StartupHooks DefaultStartupHooks(const std::string& runDirectory);

}  // namespace qc
