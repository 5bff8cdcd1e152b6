#include "update/about_window.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QPointer>
#include <QResizeEvent>
#include <QScreen>
#include <QTextBrowser>
#include <QTextDocument>
#include <QThreadPool>
#include <QUrl>

#include <atomic>
#include <functional>

#include "base/bytes.h"
#include "base/encoding.h"
#include "qt_support/off_thread.h"

namespace qc {
namespace {

DesktopBrowserOpener& DefaultOpener() {
  static DesktopBrowserOpener opener;
  return opener;
}

// Every resource a page names (image, style sheet, anything) comes back
// empty: the page shows its own text and nothing else, and reads no file.
class QuietDocument final : public QTextDocument {
 public:
  explicit QuietDocument(QObject* parent) : QTextDocument(parent) {}

 protected:
  QVariant loadResource(int /*type*/, const QUrl& /*name*/) override { return {}; }
};

// Lives as a child of a page box: the opener its links go to, which of
// its page loads is the latest, whether an update check runs, and the
// pool whose threads talk to the server. Destroyed with the box, it
// cancels those requests and waits for them.
class PageBoxState final : public QObject {
 public:
  explicit PageBoxState(QTextBrowser* browser) : QObject(browser) {
    setObjectName(QStringLiteral("qcPageBoxState"));
    // Loads run side by side: one stalled on the server must not hold
    // back the page the user chose last (the global pool has only one
    // thread per core).
    requests_.setMaxThreadCount(kRequestsAtOnce);
  }
  ~PageBoxState() override {
    closing_ = true;
    requests_.waitForDone();
  }

  static PageBoxState* Of(QTextBrowser* browser) {
    auto* state = browser->findChild<PageBoxState*>(QStringLiteral("qcPageBoxState"), Qt::FindDirectChildrenOnly);
    return state ? state : new PageBoxState(browser);
  }

  // Runs `work` on a pool thread and `done` with its result back on this
  // object's thread; `done` never runs once this object is gone (the
  // hand-back goes with it).
  template <typename Result>
  void Run(std::function<Result(const std::atomic<bool>* cancel)> work, std::function<void(Result)> done) {
    RunOffThread(this, &requests_, [this, work = std::move(work)] { return work(&closing_); }, std::move(done));
  }

  BrowserOpener* opener = &DefaultOpener();
  unsigned latestPage = 0;
  bool checkRunning = false;

 private:
  static constexpr int kRequestsAtOnce = 16;

  std::atomic<bool> closing_{false};
  QThreadPool requests_;
};

void SetPage(QTextBrowser* browser, Page page, std::string html) {
  if (page == Page::About) html += LicenseNotice();
  browser->setHtml(QString::fromUtf8(html.data(), static_cast<qsizetype>(html.size())));
}

}  // namespace

// The address with the characters a shell gives meaning to percent-encoded:
// a server's download address such as "http://h/$(rm …)" must reach the
// browser as an address, whatever hands it on after us (xdg-open is a
// shell script). The server reads them back as the same bytes.
QString WithoutShellCharacters(const Text& url) {
  const QString address = QString::fromStdU16String(TextToUtf16(url));
  QString escaped;
  for (const QChar c : address) {
    if (c.unicode() < 0x80 && std::string_view("$`()'\"\\!;|<>{}").find(c.toLatin1()) != std::string_view::npos) {
      escaped += QStringLiteral("%%1").arg(c.unicode(), 2, 16, QLatin1Char('0')).toUpper();
    } else {
      escaped += c;
    }
  }
  return escaped;
}

bool DesktopBrowserOpener::OpenUrl(const Text& url) {
  if (!IsOpenableDownloadUrl(url)) return false;
  // QDesktopServices hands the address on as one argument, never through a
  // shell (no system(), no "sh -c"); with the shell's bytes encoded, no
  // opener after it can read the address as a command either.
  const QUrl address(WithoutShellCharacters(url), QUrl::StrictMode);
  const QString scheme = address.scheme().toLower();
  if (!address.isValid() || address.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
    return false;
  }
  return QDesktopServices::openUrl(address);
}

void PreparePageBrowser(QTextBrowser* browser, BrowserOpener* opener) {
  PageBoxState* state = PageBoxState::Of(browser);
  state->opener = opener ? opener : &DefaultOpener();
  if (browser->property("qcPageBox").toBool()) return;
  browser->setProperty("qcPageBox", true);

  browser->setDocument(new QuietDocument(browser));
  browser->setOpenLinks(false);
  browser->setOpenExternalLinks(false);
  browser->setContextMenuPolicy(Qt::NoContextMenu);
  // Links answer the mouse and keyboard; nothing else in the page does.
  browser->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  QObject::connect(browser, &QTextBrowser::anchorClicked, state, [state](const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return;
    state->opener->OpenUrl(Text(url.toString(QUrl::FullyEncoded).toStdString()));
  });
}

void ShowPage(QTextBrowser* browser, Page page, const AboutContext& context) {
  PreparePageBrowser(browser, context.browser);
  PageBoxState* state = PageBoxState::Of(browser);
  const unsigned ticket = ++state->latestPage;
  if (TrimWhitespace(context.serverUrl).empty()) {
    SetPage(browser, page, BuiltInPage(page, context.facts));
    return;
  }
  state->Run<std::string>(
      [page, server = context.serverUrl, facts = context.facts,
       timeout = context.timeoutSeconds](const std::atomic<bool>* cancel) {
        return LoadPage(page, server, facts, timeout, cancel);
      },
      [browser, state, ticket, page](std::string html) {
        if (ticket == state->latestPage) SetPage(browser, page, html);
      });
}

void ShowAboutChoice(AboutChoice choice, QTextBrowser* browser, const AboutContext& context) {
  switch (choice) {
    case AboutChoice::About:
      ShowPage(browser, Page::About, context);
      return;
    case AboutChoice::Notice:
      ShowPage(browser, Page::Notice, context);
      return;
    case AboutChoice::CheckUpdate:
      break;
  }
  ShowPage(browser, Page::Edition, context);
  PageBoxState* state = PageBoxState::Of(browser);
  if (!context.prompter || state->checkRunning) return;
  state->checkRunning = true;
  state->Run<std::optional<UpdateInfo>>(
      [server = context.serverUrl, timeout = context.timeoutSeconds](const std::atomic<bool>* cancel) {
        return FetchUpdateInfo(server, timeout, cancel);
      },
      [browser, state, context](std::optional<UpdateInfo> info) {
        std::function<void()> endProgram = context.endProgram;
        if (!endProgram) {
          // Closing the main window takes the way a user's close takes.
          endProgram = [window = QPointer<QWidget>(browser->window())] {
            if (window) window->close();
          };
        }
        const UpdateCheck check{context.serverUrl, context.installedVersion, *context.prompter, *state->opener,
                                endProgram};
        // Cleared first: ending the program may take this box with it.
        state->checkRunning = false;
        AnswerUpdate(false, info, check);
      });
}

AboutWindow::AboutWindow(const AboutContext& context, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("aboutWindow"));
  setWindowTitle(QString());
  // Its usual size where the screen has room; the page scrolls, and the
  // user may resize it for a large font or scale.
  const QSize usual(576, 460);
  const QScreen* on = parent && parent->screen() ? parent->screen() : QGuiApplication::primaryScreen();
  resize(on ? usual.boundedTo(on->availableGeometry().size()) : usual);
  setModal(true);
  browser_ = new QTextBrowser(this);
  browser_->setObjectName(QStringLiteral("aboutWindowBrowser"));
  ShowPage(browser_, Page::About, context);
}

void AboutWindow::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  // Two pixels past every side, so the box's frame lies outside the window.
  browser_->setGeometry(-2, -2, event->size().width() + 4, event->size().height() + 4);
}

void OpenAboutWindow(QWidget* parent, const AboutContext& context) {
  AboutWindow window(context, parent);
  window.exec();
}

}  // namespace qc
