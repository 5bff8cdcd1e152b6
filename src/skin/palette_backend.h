// The skin backend of the window program: a preset's colours become the
// application palette (Fusion style, which follows the palette everywhere).
// Apply it after the QApplication exists and before the first window opens.
#pragma once

#include <QPalette>
#include <QString>

#include "skin/skin.h"

namespace qc {

QPalette ToQPalette(const SkinPalette& palette);

class QtPaletteBackend : public SkinBackend {
 public:
  void ApplyPalette(const SkinPreset& preset, const SkinPalette& palette) override;
  // Back to the style and palette the application had before the first
  // preset (the desktop's own look).
  void RestoreSystemLook();

 private:
  QString systemStyle_;
};

}  // namespace qc
