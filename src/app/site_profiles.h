// Site profiles: what one site needs (Bd_Config.ini and its daily success
// logs) kept in one run directory. The program's run directory is the
// first profile, as it always was; every further one is a folder of its
// own under "sites/", named after the site's host ("www.example.com", or
// "www.example.com_8080" with a port other than the scheme's own; a host
// in another script by its IDNA form, "xn--bcher-kva.de"), so that the console program run
// with --dir on that folder runs the same site from cron.
//
// Removing a profile moves its folder, daily logs included, under
// "sites-deleted/" (named after the folder and the moment of removal):
// no success log is ever deleted. The first profile is the run directory
// itself, which holds the others: it cannot be moved away, and is never
// removed this way.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"

namespace qc {

inline constexpr std::string_view kProfilesFolder = "sites";
inline constexpr std::string_view kDeletedProfilesFolder = "sites-deleted";

struct SiteProfile {
  std::string directory;  // the profile's run directory
  std::string folder;     // its name under sites/; empty for the first profile
  Text site;              // Api/Site of its Bd_Config.ini (GBK), may be empty
  bool first() const { return folder.empty(); }
};

// The first profile, then those under sites/ in name order. A folder
// without a Bd_Config.ini is not a profile.
std::vector<SiteProfile> ListSiteProfiles(const std::string& runDirectory);

// How an address handed in is encoded: Text (GBK, as settings files and
// the window hold it) or UTF-8 (as typed in a terminal).
enum class SiteEncoding { Gbk, Utf8 };

// The folder name a site address gets: its host in its IDNA form (a
// Unicode host and its punycode spelling, upper or lower case, alike)
// without a trailing dot, with "_port" when it names a port other than
// its scheme's default. Characters other than letters, digits, '.' and
// '-' are written "%xx", so two different hosts never share a folder.
// Empty when the address has no usable host.
std::string ProfileFolderForSite(std::string_view site, SiteEncoding encoding = SiteEncoding::Gbk);

// The profile `choice` names: a folder under sites/ (or a path to a
// profile's directory), or a site address matching a profile's Api/Site or
// folder name. Empty when none does.
std::optional<SiteProfile> FindSiteProfile(const std::string& runDirectory, std::string_view choice,
                                           SiteEncoding encoding = SiteEncoding::Gbk);

// The profile of `site`: the one holding it, else a new folder under
// sites/ whose Bd_Config.ini is a copy of `settingsFrom` (a settings file;
// empty or unreadable: the default content) with the address. Empty with
// the reason when the folder cannot be made.
std::optional<SiteProfile> CreateSiteProfile(const std::string& runDirectory, std::string_view site,
                                             const std::string& settingsFrom = {}, std::string* whyNot = nullptr);

// Moves the profile's folder to sites-deleted/<folder>-<yyyyMMdd-HHmmss>
// (`stamp`); the first profile is refused. The new place, or empty with
// the reason.
std::optional<std::string> RemoveSiteProfile(const std::string& runDirectory, const SiteProfile& profile,
                                             std::string_view stamp, std::string* whyNot = nullptr);

}  // namespace qc
