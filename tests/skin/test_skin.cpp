/*
 * Tests the skin module: applying a random preset through a library loaded in memory from a
 * fixture image, the arguments and answer of the library's skin call, and what happens when that
 * call cannot be made. It also tests the palette maths: the WCAG contrast ratio, readable text for
 * any hue, saturation and brightness, presets that differ, and hue wrap-around. The fake host in
 * `FixtureHostTest` records every skin call in `host.skinCalls`, so a test clears that list before
 * each call it checks. `RecordingBackend` keeps what the module hands to the backend, so tests can
 * compare it with `MakeSkinPalette`.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "skin/fixture_host.h"
#include "skin/skin.h"

namespace qc {
namespace {

using test::Fixture64;
using test::FixtureHostTest;
using test::ResolveHostImport;

// The presets as the program defines them: number and hue; saturation and
// brightness are always 0.
const std::map<int, int> kHueOfPreset = {{1, 40}, {2, 90}, {3, -170}, {4, -100}, {5, -30}};

// Keeps every preset and palette in call order, so after n applies the latest is at index n-1.
class RecordingBackend : public SkinBackend {
 public:
  void ApplyPalette(const SkinPreset& preset, const SkinPalette& palette) override {
    presets.push_back(preset);
    palettes.push_back(palette);
  }
  std::vector<SkinPreset> presets;
  std::vector<SkinPalette> palettes;
};

using SkinTest = FixtureHostTest;

// Over many starts every preset comes up, and each start hands the library
// exactly one call with that preset's hue, no password and the skin bytes;
// the backend gets the same preset and its palette.
TEST_F(SkinTest, RandomPresetsAllOccurEachWithItsHue) {
  MemoryModule library;
  ASSERT_TRUE(library.Load(Fixture64(), ResolveHostImport, HostArgument())) << library.LastError();
  RecordingBackend backend;
  std::map<int, int> drawn;
  // With five presets, 500 seeds give about 100 draws each if the draw is even, so the floor of 50
  // per preset allows for an uneven draw.
  for (std::uint32_t seed = 0; seed < 500; ++seed) {
    // The host keeps calls across iterations, so without this clear the single-call check below
    // would fail from the second seed on.
    host.skinCalls.clear();
    const SkinPreset& preset = ApplyRandomSkinPreset(library, &backend, seed);
    ++drawn[preset.number];
    ASSERT_EQ(kHueOfPreset.count(preset.number), 1u) << preset.number;
    EXPECT_EQ(preset.hue, kHueOfPreset.at(preset.number));
    EXPECT_EQ(preset.saturation, 0);
    EXPECT_EQ(preset.brightness, 0);
    // `DrawSkinPreset` with the same seed must pick the same number, so the draw depends on
    // nothing but the seed.
    EXPECT_EQ(preset.number, DrawSkinPreset(seed).number);  // the seed alone decides

    ASSERT_EQ(host.skinCalls.size(), 1u);
    const test::SkinCall& call = host.skinCalls.front();
    // Compares addresses: the library must get a pointer to `SkinData`'s own bytes.
    EXPECT_EQ(call.data, reinterpret_cast<std::uintptr_t>(SkinData().data()));
    EXPECT_EQ(call.size, static_cast<int>(SkinData().size()));
    EXPECT_EQ(call.password, nullptr);
    EXPECT_EQ(call.hue, preset.hue);
    EXPECT_EQ(call.saturation, 0);
    EXPECT_EQ(call.brightness, 0);

    // The backend is shared across iterations, so after seed s it holds s + 1 presets.
    ASSERT_EQ(backend.presets.size(), seed + 1);
    EXPECT_EQ(backend.presets.back().number, preset.number);
    // `MakeSkinPalette` is called with the hue alone, so this also checks that presets use the
    // default saturation and brightness.
    EXPECT_EQ(backend.palettes.back(), MakeSkinPalette(preset.hue));
  }
  EXPECT_EQ(drawn.size(), 5u);
  for (const auto& [number, count] : drawn) EXPECT_GT(count, 50) << "preset " << number;
}

TEST_F(SkinTest, ApplySkinPassesItsSixArgumentsAndTheAnswer) {
  MemoryModule library;
  ASSERT_TRUE(library.Load(Fixture64(), ResolveHostImport, HostArgument())) << library.LastError();
  const std::string skin = ".SHE and the rest of a skin file";
  struct Case {
    const char* password;
    int hue;
    int saturation;
    int brightness;
  };
  // Three cases: no password, hue 40 and zeros; a non-empty password with nonzero saturation and
  // brightness; an empty password with saturation and brightness at -100 and 100.
  const Case cases[] = {{nullptr, 40, 0, 0}, {"secret", -170, 12, -34}, {"", 0, -100, 100}};
  for (const Case& c : cases) {
    host.skinCalls.clear();
    // The answer differs per case, so an answer left over from an earlier call cannot pass. For
    // example, hue -170 expects 830.
    host.skinAnswer = c.hue + 1000;
    EXPECT_EQ(ApplySkin(library, skin, c.password, c.hue, c.saturation, c.brightness), c.hue + 1000);
    ASSERT_EQ(host.skinCalls.size(), 1u);
    const test::SkinCall& call = host.skinCalls.front();
    EXPECT_EQ(call.data, reinterpret_cast<std::uintptr_t>(skin.data()));
    EXPECT_EQ(call.size, static_cast<int>(skin.size()));
    // Pointer comparison: null and an empty string must arrive as the very pointers given, and
    // they are not treated as the same.
    EXPECT_EQ(call.password, c.password);
    EXPECT_EQ(call.hue, c.hue);
    EXPECT_EQ(call.saturation, c.saturation);
    EXPECT_EQ(call.brightness, c.brightness);
  }
}

TEST_F(SkinTest, WithoutTheExportNothingIsCalledAndTheAnswerIs0) {
  // A library that loads but exports no SkinH_AttachRes: one letter of the
  // export's name changed.
  std::string renamed = Fixture64();
  const auto at = renamed.find("SkinH_AttachRes");
  ASSERT_NE(at, std::string::npos);
  // "SkinH_AttachRes" has 15 letters, so at + 14 is its last letter and the export becomes
  // "SkinH_AttachReX".
  renamed[at + 14] = 'X';
  MemoryModule other;
  ASSERT_TRUE(other.Load(renamed, ResolveHostImport, HostArgument())) << other.LastError();

  MemoryModule empty;
  // `empty` was never loaded, while `other` loaded without the export. Both must answer 0 and make
  // no call.
  for (const MemoryModule* library : {&empty, &other}) {
    EXPECT_EQ(ApplySkin(*library, ".SHE", nullptr, 40), 0);
    RecordingBackend backend;
    ApplyRandomSkinPreset(*library, &backend, 7);
    EXPECT_EQ(backend.presets.size(), 1u);  // the palette still changes
  }
  // Checked after both libraries, so neither one reached the host's skin call.
  EXPECT_TRUE(host.skinCalls.empty());
}

// The test program embeds no image, so `LoadSkinLibrary` without an image leaves the base at 0.
TEST_F(SkinTest, TheProgramCarriesNoSkinLibrary) {
  EXPECT_TRUE(SkinLibraryImage().empty());
  MemoryModule library;
  LoadSkinLibrary(library);
  EXPECT_EQ(library.GetBase(), 0u);
  // An image that cannot load (its imports need our resolver) leaves it empty too.
  LoadSkinLibrary(library, Fixture64());
  EXPECT_EQ(library.GetBase(), 0u);
  // Neither failed load leaves anything in `host.reasons`.
  EXPECT_TRUE(host.reasons.empty());
}

TEST(SkinPaletteTest, ContrastFollowsTheWcagFormula) {
  const Rgb black{0, 0, 0};
  const Rgb white{255, 255, 255};
  EXPECT_DOUBLE_EQ(RelativeLuminance(black), 0.0);
  EXPECT_DOUBLE_EQ(RelativeLuminance(white), 1.0);
  // (1.0 + 0.05) / (0.0 + 0.05) = 21, whichever colour comes first.
  EXPECT_DOUBLE_EQ(ContrastRatio(black, white), 21.0);
  EXPECT_DOUBLE_EQ(ContrastRatio(white, black), 21.0);
  EXPECT_DOUBLE_EQ(ContrastRatio(Rgb{10, 200, 30}, Rgb{10, 200, 30}), 1.0);
  // Known values: #777777 on white just fails 4.5:1, #767676 just passes;
  // pure red on white is 4.0:1.
  EXPECT_NEAR(ContrastRatio(Rgb{0x77, 0x77, 0x77}, white), 4.48, 0.01);
  EXPECT_NEAR(ContrastRatio(Rgb{0x76, 0x76, 0x76}, white), 4.54, 0.01);
  EXPECT_NEAR(ContrastRatio(Rgb{255, 0, 0}, white), 4.0, 0.01);
}

struct TextPair {
  const char* name;
  Rgb foreground;
  Rgb background;
};

// Pairs each text colour with the background it is drawn on. Text and links are checked on both
// the base and the alternate base.
std::vector<TextPair> TextPairs(const SkinPalette& p) {
  return {{"window text", p.windowText, p.window},
          {"text", p.text, p.base},
          {"alternate rows", p.text, p.alternateBase},
          {"button text", p.buttonText, p.button},
          {"highlighted text", p.highlightedText, p.highlight},
          {"tool tips", p.toolTipText, p.toolTipBase},
          {"links", p.link, p.base},
          {"links on alternate rows", p.link, p.alternateBase}};
}

TEST(SkinPaletteTest, EveryPresetKeepsTextReadable) {
  for (const SkinPreset& preset : kSkinPresets) {
    const SkinPalette palette = MakeSkinPalette(preset.hue, preset.saturation, preset.brightness);
    for (const TextPair& pair : TextPairs(palette)) {
      EXPECT_GE(ContrastRatio(pair.foreground, pair.background), kMinTextContrast)
          << "preset " << preset.number << ", " << pair.name;
    }
  }
}

// Also away from the presets: every hue, and saturation and brightness at
// their ends, where backgrounds turn black or white.
TEST(SkinPaletteTest, TextStaysReadableForAnyHueSaturationAndBrightness) {
  // Hues run over three turns, -360 to 720 in steps of 15, so hues outside 0..359 are tested too.
  // Saturation 300 and brightness -300 lie beyond ±100.
  for (int hue = -360; hue <= 720; hue += 15) {
    for (const int saturation : {-100, -50, 0, 50, 100, 300}) {
      for (const int brightness : {-100, -70, -40, 0, 40, 100, -300}) {
        const SkinPalette palette = MakeSkinPalette(hue, saturation, brightness);
        for (const TextPair& pair : TextPairs(palette)) {
          EXPECT_GE(ContrastRatio(pair.foreground, pair.background), kMinTextContrast)
              << pair.name << " at hue " << hue << ", saturation " << saturation << ", brightness " << brightness;
        }
      }
    }
  }
}

TEST(SkinPaletteTest, PresetsLookDifferentAndHueWrapsAround) {
  // The set holds window colours as RGB triples. Its size equals the number of presets only if no
  // two presets share a window colour.
  std::set<std::tuple<int, int, int>> windows;
  for (const SkinPreset& preset : kSkinPresets) {
    const Rgb window = MakeSkinPalette(preset.hue).window;
    windows.insert({window.red, window.green, window.blue});
  }
  EXPECT_EQ(windows.size(), kSkinPresets.size());
  // -170 + 360 = 190 and 40 + 360 = 400, so each pair is one turn apart.
  EXPECT_EQ(MakeSkinPalette(-170), MakeSkinPalette(190));
  EXPECT_EQ(MakeSkinPalette(40), MakeSkinPalette(400));
  // Hue 0 is red: the highlight's red channel leads.
  const Rgb highlight = MakeSkinPalette(0).highlight;
  EXPECT_GT(highlight.red, highlight.green);
  EXPECT_GT(highlight.red, highlight.blue);
}

}  // namespace
}  // namespace qc
