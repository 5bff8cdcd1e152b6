#include "app/site_profiles.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "app/config_file.h"
#include "app/profile_file.h"
#include "base/bytes.h"
#include "base/file_io.h"

namespace qc {
namespace fs = std::filesystem;
namespace {

SiteProfile ProfileAt(const fs::path& directory, std::string folder) {
  return {directory.string(), std::move(folder),
          Text(TrimWhitespace(ReadProfileString(ConfigFilePath(directory.string()), "Api", "Site")))};
}

bool IsProfileDirectory(const fs::path& directory) {
  return ConfigFileExists(ConfigFilePath(directory.string()));
}

// The host and port of an address, without scheme, user info, path,
// query or fragment.
std::string_view Authority(std::string_view site) {
  site = TrimWhitespace(site);
  if (const auto scheme = site.find("://"); scheme != std::string_view::npos) site.remove_prefix(scheme + 3);
  site = site.substr(0, site.find_first_of("/?#\\"));
  if (const auto at = site.rfind('@'); at != std::string_view::npos) site.remove_prefix(at + 1);
  return site;
}

bool SameFolderOrSite(const SiteProfile& profile, std::string_view choice) {
  if (!profile.first() && profile.folder == choice) return true;
  const std::string wanted = ProfileFolderForSite(choice);
  return !wanted.empty() && ProfileFolderForSite(profile.site) == wanted;
}

std::string Reason(const std::error_code& error) { return error.message(); }

// A new profile starts from the settings of the one shown (quota, filters,
// options, endpoints); it holds a token, so only its owner reads it.
bool CopySettings(const std::string& from, const std::string& to, std::string* whyNot) {
  std::string bytes;
  if (from.empty() || ReadWholeFile(from, bytes, kMaxProfileFileBytes) != ReadStatus::Ok) {
    return WriteDefaultConfigFile(to, whyNot);
  }
  return WriteFileAtomically(to, bytes, 0600, whyNot);
}

}  // namespace

std::vector<SiteProfile> ListSiteProfiles(const std::string& runDirectory) {
  std::vector<SiteProfile> profiles{ProfileAt(runDirectory, {})};
  std::error_code error;
  std::vector<SiteProfile> further;
  for (const auto& entry : fs::directory_iterator(fs::path(runDirectory) / kProfilesFolder, error)) {
    std::error_code ignored;
    if (!entry.is_directory(ignored) || !IsProfileDirectory(entry.path())) continue;
    further.push_back(ProfileAt(entry.path(), entry.path().filename().string()));
  }
  std::sort(further.begin(), further.end(),
            [](const SiteProfile& a, const SiteProfile& b) { return a.folder < b.folder; });
  profiles.insert(profiles.end(), further.begin(), further.end());
  return profiles;
}

std::string ProfileFolderForSite(std::string_view site) {
  std::string_view authority = Authority(site);
  std::string_view port;
  // "[::1]:8080" keeps its brackets' inside as the host.
  const auto closing = authority.rfind(']');
  const auto colon = authority.rfind(':');
  if (colon != std::string_view::npos && (closing == std::string_view::npos || colon > closing)) {
    port = authority.substr(colon + 1);
    authority = authority.substr(0, colon);
  }
  std::string folder;
  for (const char c : authority) {
    const char lower = ToLowerAscii(c);
    const bool plain = (lower >= 'a' && lower <= 'z') || (lower >= '0' && lower <= '9') || lower == '.' || lower == '-';
    if (lower == '[' || lower == ']') continue;
    folder += plain ? lower : '_';
  }
  // Dots alone would name this folder or its parent.
  if (folder.find_first_not_of('.') == std::string::npos) return {};
  const bool portIsNumber = !port.empty() && port.size() <= 5 && port.find_first_not_of("0123456789") == port.npos;
  if (portIsNumber) folder += "_" + std::string(port);
  return folder;
}

std::optional<SiteProfile> FindSiteProfile(const std::string& runDirectory, std::string_view choice) {
  const std::vector<SiteProfile> profiles = ListSiteProfiles(runDirectory);
  std::error_code error;
  const fs::path asPath = fs::weakly_canonical(fs::path(std::string(choice)), error);
  for (const SiteProfile& profile : profiles) {
    std::error_code other;
    if (!error && !choice.empty() && fs::equivalent(asPath, profile.directory, other)) return profile;
  }
  for (const SiteProfile& profile : profiles) {
    if (SameFolderOrSite(profile, choice)) return profile;
  }
  return std::nullopt;
}

std::optional<SiteProfile> CreateSiteProfile(const std::string& runDirectory, std::string_view site,
                                             const std::string& settingsFrom, std::string* whyNot) {
  if (auto existing = FindSiteProfile(runDirectory, site); existing && !TrimWhitespace(site).empty()) {
    return existing;
  }
  const std::string folder = ProfileFolderForSite(site);
  if (folder.empty()) {
    if (whyNot) *whyNot = "no host in the address";
    return std::nullopt;
  }
  const fs::path directory = fs::path(runDirectory) / kProfilesFolder / folder;
  std::error_code error;
  fs::create_directories(directory, error);
  if (error) {
    if (whyNot) *whyNot = Reason(error);
    return std::nullopt;
  }
  const std::string config = ConfigFilePath(directory.string());
  if (!ConfigFileExists(config) && !CopySettings(settingsFrom, config, whyNot)) return std::nullopt;
  if (!WriteProfileString(config, "Api", "Site", TrimWhitespace(site), whyNot)) return std::nullopt;
  return ProfileAt(directory, folder);
}

std::optional<std::string> RemoveSiteProfile(const std::string& runDirectory, const SiteProfile& profile,
                                             std::string_view stamp, std::string* whyNot) {
  if (profile.first()) {
    if (whyNot) *whyNot = "the first site is the program's own directory";
    return std::nullopt;
  }
  const fs::path target =
      fs::path(runDirectory) / kDeletedProfilesFolder / (profile.folder + "-" + std::string(stamp));
  std::error_code error;
  fs::create_directories(target.parent_path(), error);
  // A name taken already (two removals in one second) is never overwritten.
  if (!error && fs::exists(target, error)) error = std::make_error_code(std::errc::file_exists);
  if (!error) fs::rename(profile.directory, target, error);
  if (error) {
    if (whyNot) *whyNot = Reason(error);
    return std::nullopt;
  }
  return target.string();
}

}  // namespace qc
