// The window skin applied at start: one of five colour presets, drawn at
// random from the clock, goes to the skin library (when one is loaded) and to
// a palette backend of ours, which recolours the application.
//
// The program carries no skin library image and no skin file: a third-party
// library must not ship with it. LoadSkinLibrary therefore leaves the module
// empty, ApplySkin finds no export and returns 0, and the visible change
// comes from the backend alone.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "skin/memory_module.h"
#include "skin/skin_palette.h"

namespace qc {

struct SkinPreset {
  int number;  // 1 to 5
  int hue;
  int saturation;
  int brightness;
};

inline constexpr std::array<SkinPreset, 5> kSkinPresets{{
    {1, 40, 0, 0},
    {2, 90, 0, 0},
    {3, -170, 0, 0},
    {4, -100, 0, 0},
    {5, -30, 0, 0},
}};

// Applies the colours of a preset to the user interface (the Qt palette in
// the window program, a recorder in tests).
class SkinBackend {
 public:
  virtual ~SkinBackend() = default;
  virtual void ApplyPalette(const SkinPreset& preset, const SkinPalette& palette) = 0;
};

// The skin library image and the skin file carried as data: both empty.
std::string_view SkinLibraryImage();
std::string_view SkinData();

// Loads `image` (by default the carried one) into `skinLibrary`; the outcome
// is not looked at: an image that does not load leaves the module empty.
void LoadSkinLibrary(MemoryModule& skinLibrary, std::string_view image = SkinLibraryImage());

// Calls the library's SkinH_AttachRes with the skin bytes, their length, the
// password (null when left out), hue, saturation and brightness, and returns
// its answer; 0 without calling anything when the module has no such export.
int ApplySkin(const MemoryModule& skinLibrary, std::string_view skinData, const char* password = nullptr, int hue = 0,
              int saturation = 0, int brightness = 0);

// Milliseconds of the monotonic clock, the seed of the draw at start.
std::uint32_t ClockSeed();
// The preset a seed draws: 1 + r mod 5, r the generator's first number.
const SkinPreset& DrawSkinPreset(std::uint32_t seed);

// Hands `preset` to the skin library and then its palette to `backend`
// (when given).
void ApplySkinPreset(const MemoryModule& skinLibrary, SkinBackend* backend, const SkinPreset& preset);
// Draws a preset from `seed` and applies it; returns the one drawn.
const SkinPreset& ApplyRandomSkinPreset(const MemoryModule& skinLibrary, SkinBackend* backend,
                                        std::uint32_t seed = ClockSeed());

}  // namespace qc
