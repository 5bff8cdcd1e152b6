// The Qt half of the update service: the about page's browser box, the
// about window, and the update check started from the main window.
//
// Pages are shown as rich text only: nothing in a page loads anything by
// itself (no images, style sheets or frames, local or remote), no script
// runs, the box never follows a link; a link the user clicks goes to the
// system's browser when it is http or https.
#pragma once

#include <QDialog>

#include <functional>

#include "update/pages.h"
#include "update/update_check.h"

class QTextBrowser;

namespace qc {

// Hands http and https addresses to the desktop's browser.
class DesktopBrowserOpener final : public BrowserOpener {
 public:
  bool OpenUrl(const Text& url) override;
};

// What the about page and the about window need to know.
struct AboutContext {
  Text serverUrl;  // the update server; empty: none configured
  PageFacts facts;
  double installedVersion = 0;
  // Shows the update check's boxes; needed for AboutChoice::CheckUpdate.
  Prompter* prompter = nullptr;
  // Null: DesktopBrowserOpener.
  BrowserOpener* browser = nullptr;
  // Ends the program after the user accepted an update from the window.
  std::function<void()> endProgram;
  int timeoutSeconds = kUpdateServerTimeoutSeconds;
};

// The about page's three radio buttons, numbered as the window numbers them.
enum class AboutChoice { About = 1, Notice = 2, CheckUpdate = 3 };

// Makes `browser` a page box: rich text only, no context menu, clicks on
// links go to `opener` (null: the desktop's browser). Safe to call again.
void PreparePageBrowser(QTextBrowser* browser, BrowserOpener* opener = nullptr);

// Shows `page` in `browser`: the built-in copy at once without a server,
// else the server's copy (or the built-in one when it cannot be had),
// fetched off the window thread. A later call wins over one still loading.
void ShowPage(QTextBrowser* browser, Page page, const AboutContext& context);

// The about page's radio buttons: "关于软件" shows about.html, "软件公告"
// notice.html, "检查更新" edition.html and then runs the update check off
// the window thread, its boxes and their answers back on it (one check at
// a time).
void ShowAboutChoice(AboutChoice choice, QTextBrowser* browser, const AboutContext& context);

// The small about window: 576 by 460, no caption text, the about page
// covering it edge to edge.
class AboutWindow final : public QDialog {
 public:
  explicit AboutWindow(const AboutContext& context, QWidget* parent = nullptr);
  QTextBrowser* browser() const { return browser_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QTextBrowser* browser_;
};

// Opens the about window as a modal dialog and returns when it is closed.
void OpenAboutWindow(QWidget* parent, const AboutContext& context);

}  // namespace qc
