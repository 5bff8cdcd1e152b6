/*
 * Applies the start-up skin. A seed, by default from the monotonic clock, draws one of the five
 * presets. The preset goes first to the skin library's SkinH_AttachRes export, called only when
 * the module has it, and then, through MakeSkinPalette, to the backend as a palette.
 */
#include "skin/skin.h"

#include <chrono>
#include <random>

namespace qc {

namespace {

#if defined(__x86_64__)
// The library's export, called with the Windows convention.
using AttachResource = int(__attribute__((ms_abi)) *)(const unsigned char* data, int size, const char* password,
                                                      int hue, int saturation, int brightness);
#endif

}  // namespace

std::string_view SkinLibraryImage() { return {}; }
std::string_view SkinData() { return {}; }

void LoadSkinLibrary(MemoryModule& skinLibrary, std::string_view image) { skinLibrary.Load(image); }

int ApplySkin(const MemoryModule& skinLibrary, std::string_view skinData, const char* password, int hue, int saturation,
              int brightness) {
  // GetProc gives 0 when no module is loaded, so an empty module ends here too.
  const std::uintptr_t address = skinLibrary.GetProc("SkinH_AttachRes");
  if (address == 0) return 0;
#if defined(__x86_64__)
  // The export runs with the Windows convention, hence the ms_abi pointer type.
  const auto attach = reinterpret_cast<AttachResource>(address);
  return attach(reinterpret_cast<const unsigned char*>(skinData.data()), static_cast<int>(skinData.size()), password,
                hue, saturation, brightness);
#else
  // A module only loads where its code can run.
  (void)skinData, (void)password, (void)hue, (void)saturation, (void)brightness;
  return 0;
#endif
}

std::uint32_t ClockSeed() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  // Only the low 32 bits of the millisecond count are kept, so the seed wraps about every 49.7
  // days (2^32 ms).
  return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

const SkinPreset& DrawSkinPreset(std::uint32_t seed) {
  std::mt19937 generator(seed);
  const std::uint32_t r = generator();
  // For example, r = 7 gives index 2, the preset numbered 3 with hue -170.
  return kSkinPresets[r % kSkinPresets.size()];  // preset number 1 + r mod 5
}

void ApplySkinPreset(const MemoryModule& skinLibrary, SkinBackend* backend, const SkinPreset& preset) {
  // Only the hue reaches the library, with a null password; its answer is ignored, so the backend
  // is called either way.
  ApplySkin(skinLibrary, SkinData(), nullptr, preset.hue);
  if (backend != nullptr) {
    backend->ApplyPalette(preset, MakeSkinPalette(preset.hue, preset.saturation, preset.brightness));
  }
}

const SkinPreset& ApplyRandomSkinPreset(const MemoryModule& skinLibrary, SkinBackend* backend, std::uint32_t seed) {
  // The reference points into kSkinPresets, which is static, so it stays valid after the return.
  const SkinPreset& preset = DrawSkinPreset(seed);
  ApplySkinPreset(skinLibrary, backend, preset);
  return preset;
}

}  // namespace qc
