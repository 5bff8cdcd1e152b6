// The window's own options, the program's whichever site is shown: kept
// in the [Window] section of the run directory's Bd_Config.ini (the first
// profile's file, which the console program never reads for them).
//
//   [Window]
//   Geometry=50,50,874,611   the frame's top left, then the inner size
//   Maximized=True
//   Skin=1                   0 the desktop's own look, 1 to 5 a colour
//                            preset, Random a preset drawn at every start
//   CloseToTray=True         closing hides the window to the tray
//
// Read on the window thread at start (a few hundred bytes); each change is
// one write, serialised with every other write of the settings files.
#pragma once

#include <QRect>

#include <optional>
#include <string>

namespace qc {

// The skin choices besides the presets 1 to 5.
inline constexpr int kSystemLook = 0;
inline constexpr int kRandomSkin = -1;
inline constexpr int kDefaultSkin = 1;

struct WindowOptions {
  std::optional<QRect> geometry;  // the frame's top left, the inner size
  bool maximized = false;
  int skin = kDefaultSkin;
  bool closeToTray = false;
};

// The options of `runDirectory`'s settings file; what is missing or
// unreadable keeps its default.
WindowOptions LoadWindowOptions(const std::string& runDirectory);

// [Window] `key` = `value`; false with the reason.
bool SaveWindowOption(const std::string& runDirectory, const char* key, const std::string& value,
                      std::string* whyNot = nullptr);

// The texts of the file and back: "x,y,w,h"; a skin's number or "Random".
std::string GeometryText(const QRect& geometry);
std::optional<QRect> ParseGeometry(const std::string& text);
std::string SkinText(int skin);
int ParseSkin(const std::string& text);

// Where a remembered geometry may be restored: the whole window, its frame
// (`frame`: the size the frame adds) included, on the `available` part of
// a screen, at no less than `minimum`.
bool GeometryFits(const QRect& geometry, const QSize& frame, const QRect& available, const QSize& minimum);

}  // namespace qc
