// The window's own options in the real window (offscreen): its size and
// place kept for the next start where they fit the screen, the depth kept
// per site, the skin chosen on the about page, closing to the tray, and
// the icon.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/config_file.h"
#include "app/profile_file.h"
#include "support/temp_dir.h"
#include "window/find_child.h"
#include "window/main_window.h"
#include "window/window_options.h"

namespace qc {
namespace {

// Upper bound for every poll below; saves, moves and site switches finish asynchronously, so each
// is awaited instead of read at once.
constexpr int kWaitMs = 30000;

// Each test gets a fresh temporary run directory whose default config names one site; Open builds
// the window there, and TearDown destroys it while the directory still exists.
class WindowOptionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    config = ConfigFilePath(dir.path());
    ASSERT_TRUE(WriteDefaultConfigFile(config));
    // With this site in the run directory's own config, site index 0 maps to dir.path(), which
    // ChooseSite(0, ...) later expects.
    WriteProfileString(config, "Api", "Site", "https://one.example/");
  }
  void TearDown() override { window.reset(); }

  // Replaces any earlier window, so a test reopens just by calling Open again. The ending callback
  // is a no-op, so the tray's ending entry leaves the test process running. Tray availability is
  // set before Create because the close-to-tray check is hidden when no tray is offered.
  MainWindow& Open(StartupHooks hooks = {}, bool tray = false) {
    window = std::make_unique<MainWindow>(dir.path(), std::move(hooks));
    window->SetEndProcess([] {});
    window->SetTrayAvailable(tray);
    EXPECT_TRUE(window->Create());
    window->show();
    return *window;
  }
  template <typename T>
  T* Find(const char* name) {
    return test::FindNamed<T>(*window, name);
  }
  // Client position and size without the frame, the same form GeometryText writes and moved is
  // compared in.
  QRect Placed() const { return QRect(window->pos(), window->size()); }
  // Settings are saved some time after an edit, so this waits for SettingsSaved before reading the
  // file.
  std::string Saved(const std::string& file, const char* section, const char* key) {
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->SettingsSaved(); }, kWaitMs));
    return ReadProfileString(file, section, key);
  }
  void TypeDepth(const char* depth) {
    auto* edit = Find<QLineEdit>("depthEdit");
    // Selecting first makes the typed digits replace the current depth instead of being appended
    // to it.
    edit->selectAll();
    QTest::keyClicks(edit, QString::fromLatin1(depth));
  }
  void ChooseSite(int index, const std::string& directory) {
    auto* box = Find<QComboBox>("siteBox");
    box->setCurrentIndex(index);
    // setCurrentIndex alone does not emit activated, the signal for a user's choice, so it is
    // emitted by hand. The wait ends only when the profile directory has switched and no
    // background call still runs.
    emit box->activated(index);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return window->profileDirectory() == directory && !window->BackgroundCallRunning(); }, kWaitMs));
  }

  test::TempDir dir;
  std::string config;
  std::unique_ptr<MainWindow> window;
};

TEST_F(WindowOptionsTest, SizeAndPlaceAreKeptAndRestoredOnlyWhereTheyFit) {
  Open();
  const QRect available = window->screen()->availableGeometry();
  const QRect usual = Placed();
  EXPECT_FALSE(window->windowIcon().pixmap(32).isNull());  // the SVG, drawn

  // Moved and resized, then closed: kept in the run directory's file.
  const QRect moved(available.topLeft() + QPoint(10, 20), QSize(420, 330));
  window->resize(moved.size());
  window->move(moved.topLeft());
  // Move and resize reach the window asynchronously, so the placement is polled until both show.
  ASSERT_TRUE(QTest::qWaitFor([&] { return Placed() == moved; }, kWaitMs));
  ASSERT_TRUE(window->close());
  EXPECT_EQ(ReadProfileString(config, "Window", "Geometry"), GeometryText(moved));
  Open();
  EXPECT_EQ(Placed(), moved);
  // Closed maximised: opens maximised, the place before it kept.
  window->setWindowState(Qt::WindowMaximized);
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->isMaximized(); }, kWaitMs));
  ASSERT_TRUE(window->close());
  EXPECT_EQ(ReadProfileString(config, "Window", "Maximized"), "True");
  // Maximising keeps the normal geometry from before, so restoring still knows the moved place.
  EXPECT_EQ(ReadProfileString(config, "Window", "Geometry"), GeometryText(moved));
  Open();
  EXPECT_TRUE(QTest::qWaitFor([&] { return window->isMaximized(); }, kWaitMs));
  window.reset();
  // Cleared so each case below opens unmaximised and Placed compares the normal geometry.
  WriteProfileString(config, "Window", "Maximized", "False");

  // Kept places that no longer fit the screen give way to the usual one.
  const struct {
    const char* what;
    std::string geometry;
  } cases[] = {
      {"off the screen", GeometryText(QRect(available.right() + 100, 10, 420, 330))},
      {"partly off", GeometryText(QRect(available.right() - 100, available.top(), 420, 330))},
      {"larger than the screen", GeometryText(QRect(available.topLeft(), available.size() + QSize(50, 50)))},
      {"not a geometry", "10,ten,420,330"},
  };
  for (const auto& c : cases) {
    WriteProfileString(config, "Window", "Geometry", c.geometry);
    Open();
    EXPECT_EQ(Placed(), usual) << c.what;
    window.reset();
  }
  // Rejected: a zero size, three or five fields, trailing letters, and empty text.
  for (const char* text : {"10,10,0,0", "1,2,3", "1,2,3,4,5", "1,2,3,4x", ""}) {
    EXPECT_EQ(ParseGeometry(text), std::nullopt) << text;
  }
  // A negative x is accepted as long as the text parses.
  EXPECT_EQ(ParseGeometry("-5,7,300,200"), QRect(-5, 7, 300, 200));
}

TEST_F(WindowOptionsTest, EachSiteKeepsItsOwnDepth) {
  // A second site with its own config file; the depth lives in each site's file, not in one shared
  // file.
  const std::string two = dir.File("sites/two.example");
  std::filesystem::create_directories(two);
  ASSERT_TRUE(WriteDefaultConfigFile(ConfigFilePath(two)));
  WriteProfileString(ConfigFilePath(two), "Api", "Site", "https://two.example/");
  Open();
  EXPECT_EQ(Find<QLineEdit>("depthEdit")->text(), QStringLiteral("1"));
  TypeDepth("3");
  EXPECT_EQ(Saved(config, "Crawl", "Depth"), "3");

  ChooseSite(1, two);
  // Site two shows its own default of 1, not the 3 typed for site one.
  EXPECT_EQ(Find<QLineEdit>("depthEdit")->text(), QStringLiteral("1"));
  TypeDepth("5");
  EXPECT_EQ(Saved(ConfigFilePath(two), "Crawl", "Depth"), "5");
  // Saving site two's depth left the first site's file untouched.
  EXPECT_EQ(ReadProfileString(config, "Crawl", "Depth"), "3");

  ChooseSite(0, dir.path());
  EXPECT_EQ(Find<QLineEdit>("depthEdit")->text(), QStringLiteral("3"));
  window.reset();
  Open();
  EXPECT_EQ(Find<QLineEdit>("depthEdit")->text(), QStringLiteral("3"));
}

TEST_F(WindowOptionsTest, TheSkinIsTheOneChosenAndKept) {
  // What the file may hold, and the skin it stands for.
  const std::pair<const char*, int> texts[] = {{"", kDefaultSkin}, {"0", kSystemLook}, {"5", 5},
                                               {"Random", kRandomSkin}, {"6", kDefaultSkin}, {"2x", kDefaultSkin}};
  for (const auto& [text, skin] : texts) EXPECT_EQ(ParseSkin(text), skin) << text;

  std::vector<int> applied;
  StartupHooks hooks;
  // Records each skin the window applies; opening with the default skin applies none, as the final
  // comparison shows.
  hooks.applySkin = [&applied](int skin) { applied.push_back(skin); };
  Open(hooks);
  auto* box = Find<QComboBox>("skinBox");
  EXPECT_EQ(box->currentData().toInt(), kDefaultSkin);
  for (const int skin : {kRandomSkin, kSystemLook}) {
    const int index = box->findData(skin);
    box->setCurrentIndex(index);
    emit box->activated(index);
    // Read without waiting: a skin choice is written to the file as soon as it is activated.
    EXPECT_EQ(ReadProfileString(config, "Window", "Skin"), SkinText(skin));
  }
  EXPECT_EQ(applied, (std::vector<int>{kRandomSkin, kSystemLook}));
  window.reset();
  Open(hooks);
  EXPECT_EQ(Find<QComboBox>("skinBox")->currentData().toInt(), kSystemLook);
  EXPECT_EQ(LoadWindowOptions(dir.path()).skin, kSystemLook);
}

TEST_F(WindowOptionsTest, ClosedToTheTrayTheScheduleGoesOn) {
  // Without a tray the option is not offered, and closing closes.
  Open();
  EXPECT_TRUE(Find<QCheckBox>("closeToTrayCheck")->isHidden());
  window.reset();

  Open({}, true);
  auto* check = Find<QCheckBox>("closeToTrayCheck");
  ASSERT_FALSE(check->isHidden());
  EXPECT_FALSE(check->isChecked());
  check->click();
  EXPECT_EQ(ReadProfileString(config, "Window", "CloseToTray"), "True");
  ASSERT_NE(window->tray(), nullptr);

  // A false return means the close was refused: the window only hides, and the schedule timer
  // keeps running.
  EXPECT_FALSE(window->close());
  EXPECT_FALSE(window->isVisible());
  EXPECT_TRUE(Find<QTimer>("scheduleTimer")->isActive());
  // The geometry is still written when the window closes to the tray.
  EXPECT_FALSE(ReadProfileString(config, "Window", "Geometry").empty());

  // The tray's menu shows the window again, and its last entry ends it.
  const QList<QAction*> actions = window->tray()->contextMenu()->actions();
  // The first entry shows the window again; the second ends the program, which hides the window
  // and stops the schedule.
  ASSERT_EQ(actions.size(), 2);
  actions[0]->trigger();
  EXPECT_TRUE(window->isVisible());
  actions[1]->trigger();
  EXPECT_FALSE(window->isVisible());
  EXPECT_FALSE(Find<QTimer>("scheduleTimer")->isActive());

  // Kept for the next start.
  window.reset();
  Open({}, true);
  EXPECT_TRUE(Find<QCheckBox>("closeToTrayCheck")->isChecked());
}

}  // namespace
}  // namespace qc

int main(int argc, char** argv) {
  // Offscreen by default so the tests run without a display; a platform already set in the
  // environment is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
