/*
 * Maps the [Extras] keys to ExtrasValues and back. LoadExtras reads them from a parsed file, and
 * ExtrasSettings holds them in atomics so the worker can read them while the window thread writes.
 * OnExtrasChanged stores a front end's values through Set and saves only the keys that changed.
 */
#include "app/extras_settings.h"

#include <algorithm>
#include <string>

#include "app/app_state.h"
#include "app/profile_file.h"
#include "app/settings.h"

namespace qc {
namespace {

constexpr std::string_view kSection = "Extras";

// std::clamp runs on the double and the cast then truncates, so -3 gives 0, 7.9 gives 7 and 400
// gives 365.
int ClampDays(double days) { return static_cast<int>(std::clamp(days, 0.0, static_cast<double>(kMaxSkipDays))); }

const char* Flag(bool on) { return on ? "True" : "False"; }

}  // namespace

void ExtrasSettings::Set(const ExtrasValues& values) {
  skipDays.store(ClampDays(values.skipDays));
  useSitemap.store(values.useSitemap);
  robotsRules.store(values.robotsRules);
}

ExtrasValues LoadExtras(const ProfileDocument& settings) {
  ExtrasValues values;
  // An empty or unreadable SkipDays reaches ClampDays as whatever TextToNumber returns, and the
  // clamp keeps it inside 0..kMaxSkipDays.
  values.skipDays = ClampDays(TextToNumber(settings.Get(kSection, "SkipDays")));
  // As the Included key: only "True" turns a feature on.
  values.useSitemap = settings.Get(kSection, "UseSitemap") == "True";
  values.robotsRules = settings.Get(kSection, "RobotsRules") == "True";
  return values;
}

void OnExtrasChanged(AppState& state, const Ports& ports, const ExtrasValues& values) {
  const ExtrasValues before = state.extras.Values();
  state.extras.Set(values);
  // The comparison uses the clamped values, so 500 sent while 365 is stored saves nothing.
  const ExtrasValues now = state.extras.Values();
  if (now.skipDays != before.skipDays) SaveSetting(state, ports, kSection, "SkipDays", std::to_string(now.skipDays));
  if (now.useSitemap != before.useSitemap) SaveSetting(state, ports, kSection, "UseSitemap", Flag(now.useSitemap));
  if (now.robotsRules != before.robotsRules) SaveSetting(state, ports, kSection, "RobotsRules", Flag(now.robotsRules));
}

}  // namespace qc
