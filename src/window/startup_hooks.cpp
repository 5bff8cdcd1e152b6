#include "window/startup_hooks.h"

#include <QTextBrowser>
#include <QWidget>

#include <memory>
#include <string>

#include "app/app_state.h"
#include "skin/memory_module.h"
#include "skin/palette_backend.h"
#include "skin/skin.h"
#include "update/update_service.h"
#include "window/message_prompter.h"
#include "window/window_options.h"

namespace qc {
namespace {

double InstalledVersion() { return std::stod(std::string(kVersionText)); }

}  // namespace

StartupHooks DefaultStartupHooks(const std::string& runDirectory) {
  StartupHooks hooks;
  hooks.applySkin = [](int skin) {
    // The module lives as long as the program: a loaded library stays.
    static MemoryModule skinLibrary;
    static QtPaletteBackend backend;
    static const bool loaded = (LoadSkinLibrary(skinLibrary), true);
    (void)loaded;
    if (skin == kSystemLook) {
      backend.RestoreSystemLook();
    } else if (skin == kRandomSkin) {
      ApplyRandomSkinPreset(skinLibrary, &backend);
    } else {
      ApplySkinPreset(skinLibrary, &backend, kSkinPresets.at(static_cast<std::size_t>(skin - 1)));
    }
  };
  hooks.checkForUpdate = [runDirectory](bool) {
    MessageBoxPrompter prompter(nullptr);
    return CheckForUpdateAtStart(runDirectory, InstalledVersion(), prompter);
  };
  hooks.restartProgram = [runDirectory] {
    MessageBoxPrompter prompter(nullptr);
    return RestartAfterDefaultSettings(runDirectory, prompter);
  };
  // The about page and window ask their questions over the main window; the
  // prompter is made once and lives as long as the hooks.
  auto windowPrompter = std::make_shared<std::unique_ptr<MessageBoxPrompter>>();
  auto contextFor = [runDirectory, windowPrompter](QWidget* window) {
    if (!*windowPrompter) *windowPrompter = std::make_unique<MessageBoxPrompter>(window);
    return AboutContextFor(runDirectory, InstalledVersion(), windowPrompter->get());
  };
  hooks.openAboutWindow = [contextFor](QWidget* mainWindow) { OpenAboutWindow(mainWindow, contextFor(mainWindow)); };
  hooks.showAboutPage = [contextFor](int choice, QTextBrowser* browser) {
    ShowAboutChoice(static_cast<AboutChoice>(choice), browser, contextFor(browser->window()));
  };
  return hooks;
}

}  // namespace qc
