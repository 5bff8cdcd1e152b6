#include "skin/skin_palette.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace qc {

namespace {

struct Hsl {
  double hue;         // degrees, 0 to 360
  double saturation;  // 0 to 1
  double lightness;   // 0 to 1
};

std::uint8_t ToByte(double channel) {
  return static_cast<std::uint8_t>(std::lround(std::clamp(channel, 0.0, 1.0) * 255.0));
}

Rgb ToRgb(Hsl colour) {
  const double chroma = (1.0 - std::fabs(2.0 * colour.lightness - 1.0)) * colour.saturation;
  const double sector = colour.hue / 60.0;
  const double second = chroma * (1.0 - std::fabs(std::fmod(sector, 2.0) - 1.0));
  // Red, green and blue in each 60-degree sector of the colour wheel.
  const double channels[6][3] = {{chroma, second, 0}, {second, chroma, 0}, {0, chroma, second},
                                 {0, second, chroma}, {second, 0, chroma}, {chroma, 0, second}};
  const double* rgb = channels[static_cast<int>(sector) % 6];
  const double match = colour.lightness - chroma / 2.0;
  return {ToByte(rgb[0] + match), ToByte(rgb[1] + match), ToByte(rgb[2] + match)};
}

double Linear(std::uint8_t channel) {
  const double c = channel / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// Below this luminance white text reads better than black, above it black.
constexpr double kDarkBackground = 0.179;

bool IsDark(Rgb colour) { return RelativeLuminance(colour) <= kDarkBackground; }

// `wanted`, made lighter or darker (hue and saturation kept) until it reads
// on every background. The backgrounds lie on one side of kDarkBackground,
// where black (light side) or white (dark side) reads at 4.58:1 or more, so
// the walk towards that end always succeeds.
Rgb ReadableOn(Hsl wanted, std::initializer_list<Rgb> backgrounds) {
  const bool darken = !IsDark(*backgrounds.begin());
  auto readable = [&](Rgb candidate) {
    return std::all_of(backgrounds.begin(), backgrounds.end(),
                       [&](Rgb background) { return ContrastRatio(candidate, background) >= kMinTextContrast; });
  };
  for (int step = 0; step <= 50; ++step) {
    const Rgb candidate = ToRgb(wanted);
    if (readable(candidate)) return candidate;
    wanted.lightness = std::clamp(wanted.lightness + (darken ? -0.02 : 0.02), 0.0, 1.0);
  }
  return darken ? Rgb{0, 0, 0} : Rgb{255, 255, 255};
}

}  // namespace

double RelativeLuminance(Rgb colour) {
  return 0.2126 * Linear(colour.red) + 0.7152 * Linear(colour.green) + 0.0722 * Linear(colour.blue);
}

double ContrastRatio(Rgb a, Rgb b) {
  const double la = RelativeLuminance(a);
  const double lb = RelativeLuminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

SkinPalette MakeSkinPalette(int hue, int saturation, int brightness) {
  const double h = static_cast<double>(((hue % 360) + 360) % 360);
  const double colourfulness = 1.0 + std::clamp(saturation, -100, 100) / 100.0;  // 0 to 2
  const double shift = std::clamp(brightness, -100, 100) / 100.0;                // -1 to 1
  auto tint = [&](double s, double l) {
    // Positive brightness moves towards white, negative towards black, in
    // proportion to the room left, so 100 and -100 reach the ends.
    const double moved = shift >= 0 ? l + (1.0 - l) * shift : l + l * shift;
    return Hsl{h, std::min(1.0, s * colourfulness), moved};
  };
  auto textOn = [&](std::initializer_list<Rgb> backgrounds, double s) {
    const bool dark = IsDark(*backgrounds.begin());
    return ReadableOn(Hsl{h, std::min(1.0, s * colourfulness), dark ? 0.92 : 0.16}, backgrounds);
  };

  SkinPalette p;
  p.window = ToRgb(tint(0.30, 0.90));
  p.base = ToRgb(tint(0.25, 0.97));
  p.alternateBase = ToRgb(tint(0.25, 0.93));
  // Text is drawn on both; one colour serves both only from the same side.
  if (IsDark(p.alternateBase) != IsDark(p.base)) p.alternateBase = p.base;
  p.button = ToRgb(tint(0.32, 0.85));
  p.toolTipBase = ToRgb(tint(0.40, 0.94));
  p.highlight = ToRgb(tint(0.55, 0.42));
  p.windowText = textOn({p.window}, 0.35);
  p.text = textOn({p.base, p.alternateBase}, 0.35);
  p.buttonText = textOn({p.button}, 0.35);
  p.toolTipText = textOn({p.toolTipBase}, 0.35);
  p.highlightedText = textOn({p.highlight}, 0.10);
  p.link = ReadableOn(Hsl{h, 0.70, IsDark(p.base) ? 0.75 : 0.35}, {p.base, p.alternateBase});
  // Halfway between text and background: visibly there, visibly inactive.
  auto halfway = [](std::uint8_t a, std::uint8_t b) { return static_cast<std::uint8_t>((a + b + 1) / 2); };
  p.disabledText = {halfway(p.windowText.red, p.window.red), halfway(p.windowText.green, p.window.green),
                    halfway(p.windowText.blue, p.window.blue)};
  return p;
}

}  // namespace qc
