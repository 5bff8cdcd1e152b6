// The optional features of the [Extras] section of Bd_Config.ini: the push
// history across days, the sitemap seed and the robots rules. With every
// key missing all three are off and the program behaves as without them.
//
//   [Extras]
//   SkipDays=7        URLs pushed successfully within the last 7 days (and
//                     today) are skipped when collected; 0: today only, at
//                     push time, as always
//   UseSitemap=True   seed the crawl with the site's sitemaps
//   RobotsRules=True  leave out what robots.txt or noindex keeps from Baiduspider
//
// Threads: the window thread writes, the task's worker reads.
#pragma once

#include <atomic>

namespace qc {

struct AppState;
struct Ports;
class ProfileDocument;

inline constexpr int kMaxSkipDays = 365;

// The values as a plain struct, for the front ends.
struct ExtrasValues {
  int skipDays = 0;
  bool useSitemap = false;
  bool robotsRules = false;
};

struct ExtrasSettings {
  std::atomic<int> skipDays{0};
  std::atomic<bool> useSitemap{false};
  std::atomic<bool> robotsRules{false};

  ExtrasValues Values() const { return {skipDays.load(), useSitemap.load(), robotsRules.load()}; }
  void Set(const ExtrasValues& values);
};

// The [Extras] keys of the loaded file; what is missing or unreadable is off.
// A day count is clamped to 0..kMaxSkipDays.
ExtrasValues LoadExtras(const ProfileDocument& settings);

// A change from a front end: the keys whose value differs are saved, and
// the state takes the new values (clamped). Window thread.
void OnExtrasChanged(AppState& state, const Ports& ports, const ExtrasValues& values);

}  // namespace qc
