#include "window/start_application.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QScrollArea>
#include <QStringList>
#include <QTabWidget>
#include <QTimer>
#include <QTranslator>

#include <cstdio>
#include <optional>

#include "app/data_directory.h"
#include "skin/skin.h"
#include "window/history_page.h"
#include "window/main_window.h"
#include "window/window_options.h"

namespace qc {
namespace {

constexpr const char* kUsage =
    "usage: quillcast [--dir DIR] [--screenshots DIR] [--exit-when-shown] [--help]\n"
    "\n"
    "  --dir DIR          run directory: Bd_Config.ini and the daily success logs\n"
    "                     (default: the directory of this program; for an installed\n"
    "                     program, $XDG_DATA_HOME/quillcast or ~/.local/share/quillcast)\n"
    "  --screenshots DIR  render each tab page of the window to DIR as PNG, then end\n"
    "  --exit-when-shown  end as soon as the window is shown (for timing start-up)\n"
    "  --skin-preset N    use colour preset N (1 to 5) this time instead of the skin\n"
    "                     chosen in the window\n";

struct Arguments {
  std::optional<QString> dir;
  std::optional<QString> screenshots;
  std::optional<QString> skinPreset;
  bool exitWhenShown = false;
  bool help = false;
};

// An error text when the arguments cannot be used.
std::optional<QString> Parse(const QStringList& args, Arguments& parsed) {
  for (qsizetype i = 1; i < args.size(); ++i) {
    const QString& arg = args[i];
    std::optional<QString>* target = nullptr;
    if (arg == QLatin1String("--dir")) target = &parsed.dir;
    if (arg == QLatin1String("--screenshots")) target = &parsed.screenshots;
    if (arg == QLatin1String("--skin-preset")) target = &parsed.skinPreset;
    if (target) {
      if (i + 1 >= args.size()) return QStringLiteral("option %1 needs a value").arg(arg);
      *target = args[++i];
    } else if (arg == QLatin1String("--exit-when-shown")) {
      parsed.exitWhenShown = true;
    } else if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
      parsed.help = true;
    } else {
      return QStringLiteral("unknown argument: %1").arg(arg);
    }
  }
  return std::nullopt;
}

// The site box's list as it drops down, beside the window's pages.
bool SaveSiteList(MainWindow& window, const QString& directory) {
  auto* box = window.findChild<QComboBox*>(QStringLiteral("siteBox"));
  if (!box) return false;
  box->showPopup();
  QApplication::processEvents();
  const QString path = QDir(directory).filePath(QStringLiteral("quillcast-site-list.png"));
  QWidget* popup = box->view()->window();
  const bool saved = popup->grab().save(path);
  box->hidePopup();
  if (saved) std::printf("%s\n", qPrintable(path));
  return saved;
}

// One PNG per tab page: quillcast-1-<page>.png, in the tabs' order.
bool SaveScreenshots(MainWindow& window, const QString& directory) {
  auto* tabs = window.findChild<QTabWidget*>(QStringLiteral("pageTabs"));
  if (!tabs || !QDir().mkpath(directory)) return false;
  window.ShowClock();
  bool saved = true;
  for (int i = 0; i < tabs->count(); ++i) {
    tabs->setCurrentIndex(i);
    QApplication::processEvents();
    // The history page reads its logs off the window thread: shown once read.
    if (auto* history = qobject_cast<HistoryPage*>(tabs->widget(i))) {
      QEventLoop loop;
      QObject::connect(history, &HistoryPage::settled, &loop, &QEventLoop::quit);
      if (!history->Settled()) loop.exec();
      QApplication::processEvents();
    }
    QWidget* page = tabs->widget(i);
    // A scrolling page is named by what it scrolls.
    if (auto* scroll = qobject_cast<QScrollArea*>(page)) page = scroll->widget();
    const QString name = page->objectName();
    const QString path = QDir(directory).filePath(QStringLiteral("quillcast-%1-%2.png").arg(i + 1).arg(name));
    if (!window.grab().save(path)) {
      std::fprintf(stderr, "quillcast: cannot write %s\n", qPrintable(path));
      saved = false;
      continue;
    }
    std::printf("%s\n", qPrintable(path));
  }
  return SaveSiteList(window, directory) && saved;
}

// The program's own directory, as the settings and logs have always lived
// beside the program; an installed program's files go to the user's data
// directory, where the console program finds them too.
QString DefaultRunDirectory() {
  return QString::fromStdString(qc::DefaultRunDirectory(QApplication::applicationDirPath().toStdString()));
}

// Qt's own texts (the Yes/No/OK of a message box, a line edit's menu) in
// the user's language. Without the translations installed they stay English.
void LoadQtTranslations(QApplication& app) {
  auto* translator = new QTranslator(&app);
  if (translator->load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QApplication::installTranslator(translator);
  } else {
    delete translator;
  }
}

}  // namespace

int StartApplication(int& argc, char** argv,
                     const std::function<StartupHooks(const std::string& runDirectory)>& makeHooks) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("quillcast"));
  QApplication::setDesktopFileName(QStringLiteral("quillcast"));
  LoadQtTranslations(app);

  Arguments args;
  if (const auto error = Parse(QApplication::arguments(), args)) {
    std::fprintf(stderr, "quillcast: %s\n%s", qPrintable(*error), kUsage);
    return 2;
  }
  if (args.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  const QString runDirectory = args.dir ? *args.dir : DefaultRunDirectory();
  if (!QFileInfo(runDirectory).isDir()) {
    std::fprintf(stderr, "quillcast: not a directory: %s\n", qPrintable(runDirectory));
    return 2;
  }

  const std::string runPath = QDir::cleanPath(runDirectory).toStdString();
  StartupHooks hooks = makeHooks ? makeHooks(runPath) : StartupHooks{};
  QApplication::setWindowIcon(ProgramIcon());
  // The skin chosen in the window (its file may not be there yet).
  int skin = LoadWindowOptions(runPath).skin;
  if (args.skinPreset) {
    bool ok = false;
    const int preset = args.skinPreset->toInt(&ok);
    if (!ok || preset < 1 || preset > static_cast<int>(kSkinPresets.size())) {
      std::fprintf(stderr, "quillcast: --skin-preset takes a number from 1 to %zu\n%s", kSkinPresets.size(), kUsage);
      return 2;
    }
    skin = preset;
  }

  if (hooks.applySkin) hooks.applySkin(skin);
  if (hooks.checkForUpdate && !hooks.checkForUpdate(true)) return 0;

  TaskOptions taskOptions;
  taskOptions.parallelRequests = taskOptions.parallelPushes = 0;  // requests at a time: as the settings file says
  MainWindow window(runPath, hooks, taskOptions);
  if (!window.Create()) return 0;
  window.show();

  if (args.screenshots) return SaveScreenshots(window, *args.screenshots) ? 0 : 1;
  if (args.exitWhenShown) QTimer::singleShot(0, &app, &QCoreApplication::quit);
  return QApplication::exec();
}

}  // namespace qc
