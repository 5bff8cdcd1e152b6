// The colours a skin preset gives the application: a light palette tinted by
// the preset's hue, with every text colour readable on its background
// (contrast ratio at least kMinTextContrast by the WCAG relative-luminance
// formula). Pure arithmetic, no toolkit: the Qt backend only copies the
// colours into a QPalette.
#pragma once

#include <cstdint>

namespace qc {

struct Rgb {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;

  friend bool operator==(const Rgb&, const Rgb&) = default;
};

struct SkinPalette {
  Rgb window;
  Rgb windowText;
  Rgb base;
  Rgb alternateBase;
  Rgb text;
  Rgb button;
  Rgb buttonText;
  Rgb highlight;
  Rgb highlightedText;
  Rgb toolTipBase;
  Rgb toolTipText;
  Rgb link;
  Rgb disabledText;  // deliberately faint: disabled controls are not read

  friend bool operator==(const SkinPalette&, const SkinPalette&) = default;
};

inline constexpr double kMinTextContrast = 4.5;

// WCAG 2 relative luminance of an sRGB colour, 0 (black) to 1 (white).
double RelativeLuminance(Rgb colour);
// (lighter + 0.05) / (darker + 0.05): 1 for equal colours, 21 for black on white.
double ContrastRatio(Rgb a, Rgb b);

// `hue` in degrees (any integer, taken modulo 360). `saturation` and
// `brightness` adjust the tint from -100 to 100 (0 keeps the preset's look;
// values beyond are clamped): saturation scales the colourfulness,
// brightness moves the backgrounds towards white or black.
SkinPalette MakeSkinPalette(int hue, int saturation = 0, int brightness = 0);

}  // namespace qc
