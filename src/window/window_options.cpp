/*
 * Reads and writes the window's own options in one section of the run directory's settings file,
 * and converts them to and from the texts stored there. LoadWindowOptions reads the file once and
 * parses each key. A file that will not load leaves every default. Each save goes through
 * WriteSettingSerialised, one key per call. The parse helpers turn malformed text into no geometry
 * or the default skin, so a hand-edited value cannot stop the window from starting.
 */
#include "window/window_options.h"

#include <charconv>
#include <vector>

#include "app/config_file.h"
#include "app/profile_file.h"
#include "app/settings.h"
#include "skin/skin.h"

namespace qc {
namespace {

constexpr const char* kSection = "Window";

}  // namespace

WindowOptions LoadWindowOptions(const std::string& runDirectory) {
  WindowOptions options;
  ProfileDocument file;
  if (file.Load(ConfigFilePath(runDirectory)) != ReadStatus::Ok) return options;
  options.geometry = ParseGeometry(file.Get(kSection, "Geometry"));
  // Only the exact text "True" counts; "true", "1" or a missing key all give false.
  options.maximized = file.Get(kSection, "Maximized") == "True";
  options.skin = ParseSkin(file.Get(kSection, "Skin"));
  options.closeToTray = file.Get(kSection, "CloseToTray") == "True";
  return options;
}

bool SaveWindowOption(const std::string& runDirectory, const char* key, const std::string& value,
                      std::string* whyNot) {
  return WriteSettingSerialised(ConfigFilePath(runDirectory), kSection, key, value, whyNot);
}

std::string GeometryText(const QRect& geometry) {
  return std::to_string(geometry.x()) + "," + std::to_string(geometry.y()) + "," + std::to_string(geometry.width()) +
         "," + std::to_string(geometry.height());
}

std::optional<QRect> ParseGeometry(const std::string& text) {
  std::vector<int> numbers;
  const char* at = text.data();
  const char* const end = text.data() + text.size();
  while (at < end && numbers.size() < 4) {
    int number = 0;
    const auto [next, error] = std::from_chars(at, end, number);
    if (error != std::errc()) return std::nullopt;
    numbers.push_back(number);
    at = next;
    if (at < end && *at == ',') ++at;
  }
  // For example "50,50,874,611" gives an 874 by 611 rectangle at 50,50, while "50,50,874",
  // "1,2,3,4,5" (text left over) or a zero width gives no geometry.
  if (numbers.size() != 4 || at != end || numbers[2] <= 0 || numbers[3] <= 0) return std::nullopt;
  return QRect(numbers[0], numbers[1], numbers[2], numbers[3]);
}

std::string SkinText(int skin) { return skin == kRandomSkin ? "Random" : std::to_string(skin); }

int ParseSkin(const std::string& text) {
  if (text == "Random") return kRandomSkin;
  int skin = 0;
  const auto [next, error] = std::from_chars(text.data(), text.data() + text.size(), skin);
  // The whole text must be one number from kSystemLook up to the preset count; "2x" or an
  // out-of-range number falls back to kDefaultSkin.
  if (error != std::errc() || next != text.data() + text.size() || skin < kSystemLook ||
      skin > static_cast<int>(kSkinPresets.size())) {
    return kDefaultSkin;
  }
  return skin;
}

bool GeometryFits(const QRect& geometry, const QSize& frame, const QRect& available, const QSize& minimum) {
  // The stored size is the inner one, so the frame's size is added before testing that the whole
  // window lies on the available area.
  const QRect whole(geometry.topLeft(), geometry.size() + frame);
  return geometry.width() >= minimum.width() && geometry.height() >= minimum.height() && available.contains(whole);
}

}  // namespace qc
