/*
 * Checks that the Qt palette backend, for each skin preset, sets the application palette from
 * MakeSkinPalette of the preset's hue and switches to the fusion style. It also checks that
 * RestoreSystemLook brings back the style that was active before and that style's standard
 * palette.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QStyle>

#include "skin/palette_backend.h"

namespace qc {
namespace {

// Builds an opaque RGB QColor, so the expected preset colours can be compared directly with
// palette entries through QColor equality.
QColor ToQColor(Rgb colour) { return QColor(colour.red, colour.green, colour.blue); }

// The application palette takes the preset's colours, in the active and the
// inactive group alike, and disabled text is the faint colour.
TEST(PaletteBackendTest, AppliesThePresetPaletteToTheApplication) {
  // With no display, QApplication needs a platform plugin; offscreen lets it start in headless
  // runs, and a platform already set in the environment is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // QApplication keeps references to argc and argv, so both must live as long as app; argv ends in
  // a null pointer, as C requires.
  int argc = 1;
  char name[] = "skin_test_palette_backend";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);

  // Recorded before any preset is applied, so the restore check at the end has the desktop's style
  // to compare with.
  const QString systemStyle = QApplication::style()->name();
  QtPaletteBackend backend;
  // A default MemoryModule holds no image; every preset is applied with it.
  MemoryModule noLibrary;
  for (const SkinPreset& preset : kSkinPresets) {
    SCOPED_TRACE(preset.number);
    ApplySkinPreset(noLibrary, &backend, preset);
    const SkinPalette expected = MakeSkinPalette(preset.hue);
    const QPalette palette = QApplication::palette();
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
      EXPECT_EQ(palette.color(group, QPalette::Window), ToQColor(expected.window));
      EXPECT_EQ(palette.color(group, QPalette::WindowText), ToQColor(expected.windowText));
      EXPECT_EQ(palette.color(group, QPalette::Base), ToQColor(expected.base));
      EXPECT_EQ(palette.color(group, QPalette::Text), ToQColor(expected.text));
      EXPECT_EQ(palette.color(group, QPalette::Button), ToQColor(expected.button));
      EXPECT_EQ(palette.color(group, QPalette::Highlight), ToQColor(expected.highlight));
      EXPECT_EQ(palette.color(group, QPalette::HighlightedText), ToQColor(expected.highlightedText));
    }
    EXPECT_EQ(palette.color(QPalette::Disabled, QPalette::Text), ToQColor(expected.disabledText));
    // Every preset also switches the application to the fusion style.
    EXPECT_EQ(QApplication::style()->name(), "fusion");
  }

  // The desktop's own look again: the style from before, its own palette.
  backend.RestoreSystemLook();
  EXPECT_EQ(QApplication::style()->name(), systemStyle);
  const QColor window = QApplication::palette().color(QPalette::Window);
  EXPECT_EQ(window, QApplication::style()->standardPalette().color(QPalette::Window));
  // Keeps the restore check from passing by chance: the last preset's window colour must differ
  // from the standard palette's.
  EXPECT_NE(window, ToQColor(MakeSkinPalette(kSkinPresets.back().hue).window));
}

}  // namespace
}  // namespace qc
