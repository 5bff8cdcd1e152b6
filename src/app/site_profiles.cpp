/*
 * Manages site profiles: the run directory is the first profile, and each further one is a
 * subfolder of kProfilesFolder with its own settings file. ProfileFolderForSite turns an address's
 * host and port into a folder name. FindSiteProfile uses that name, after a path-identity check,
 * to locate a profile. CreateSiteProfile makes one seeded with another profile's settings.
 * RemoveSiteProfile moves a folder under kDeletedProfilesFolder with a stamped name instead of
 * deleting it.
 */
#include "app/site_profiles.h"

#include <idn2.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "app/config_file.h"
#include "app/profile_file.h"
#include "base/bytes.h"
#include "base/encoding.h"
#include "base/file_io.h"

namespace qc {
namespace fs = std::filesystem;
namespace {

SiteProfile ProfileAt(const fs::path& directory, std::string folder) {
  return {directory.string(), std::move(folder),
          Text(TrimWhitespace(ReadProfileString(ConfigFilePath(directory.string()), "Api", "Site")))};
}

// A subfolder counts as a profile only when it holds a settings file.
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

bool SameFolderOrSite(const SiteProfile& profile, std::string_view choice, SiteEncoding encoding) {
  // The first profile has an empty folder, so it is excluded here; otherwise an empty choice would
  // pick it. Any profile then matches when both addresses give the same non-empty folder name.
  if (!profile.first() && profile.folder == choice) return true;
  const std::string wanted = ProfileFolderForSite(choice, encoding);
  return !wanted.empty() && ProfileFolderForSite(profile.site) == wanted;
}

// A host in another script as IDNA gives it (lower case, NFC, ASCII), or
// its UTF-8 bytes when IDNA refuses it (they are escaped then).
std::string AsciiHost(std::string_view host, SiteEncoding encoding) {
  const bool ascii = std::all_of(host.begin(), host.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) return std::string(host);
  // GBK text is converted to UTF-8 first, because IDNA takes UTF-8.
  const std::string utf8 = encoding == SiteEncoding::Gbk ? TextToUtf8(host) : std::string(host);
  char* converted = nullptr;
  if (idn2_to_ascii_8z(utf8.c_str(), &converted, IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL) != IDN2_OK) {
    // Freed on failure too.
    idn2_free(converted);
    return utf8;
  }
  std::string result(converted);
  idn2_free(converted);
  return result;
}

// Every other byte, '_' and '%' included, is percent-escaped, so the "_" that ProfileFolderForSite
// puts before a port can never come from the host.
bool PlainFolderByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

// The port an address names, as a number without leading zeros; empty for
// none, one that is not a number, or the scheme's default.
std::string NamedPort(std::string_view site, std::string_view port) {
  // At most five digits, so stoi cannot overflow; "08080" becomes "8080".
  if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string_view::npos) return {};
  const std::string number = std::to_string(std::stoi(std::string(port)));
  const bool https = StartsWithIgnoringAsciiCase(TrimWhitespace(site), "https://");
  return number == (https ? "443" : "80") ? std::string() : number;
}

std::string Reason(const std::error_code& error) { return error.message(); }

// A new profile starts from the settings of the one shown (quota, filters,
// options, endpoints); it holds a token, so only its owner reads it.
bool CopySettings(const std::string& from, const std::string& to, std::string* whyNot) {
  std::string bytes;
  // No source, or one that cannot be read within the size cap, starts the new profile from the
  // default settings instead.
  if (from.empty() || ReadWholeFile(from, bytes, kMaxProfileFileBytes) != ReadStatus::Ok) {
    return WriteDefaultConfigFile(to, whyNot);
  }
  return WriteFileAtomically(to, bytes, 0600, whyNot);
}

}  // namespace

std::vector<SiteProfile> ListSiteProfiles(const std::string& runDirectory) {
  // The run directory itself always comes first, with an empty folder name.
  std::vector<SiteProfile> profiles{ProfileAt(runDirectory, {})};
  std::error_code error;
  std::vector<SiteProfile> further;
  // A missing or unreadable profiles folder ends the loop through `error`, leaving only the first
  // profile.
  for (const auto& entry : fs::directory_iterator(fs::path(runDirectory) / kProfilesFolder, error)) {
    std::error_code ignored;
    if (!entry.is_directory(ignored) || !IsProfileDirectory(entry.path())) continue;
    further.push_back(ProfileAt(entry.path(), entry.path().filename().string()));
  }
  // Sorted by folder name, so the list order does not depend on the directory's order.
  std::sort(further.begin(), further.end(),
            [](const SiteProfile& a, const SiteProfile& b) { return a.folder < b.folder; });
  profiles.insert(profiles.end(), further.begin(), further.end());
  return profiles;
}

std::string ProfileFolderForSite(std::string_view site, SiteEncoding encoding) {
  std::string_view host = Authority(site);
  std::string_view port;
  // "[::1]:8080" keeps its brackets' inside as the host.
  const auto closing = host.rfind(']');
  const auto colon = host.rfind(':');
  // A colon counts as a port separator only after any closing bracket, so "[::1]" alone keeps its
  // colons in the host.
  if (colon != std::string_view::npos && (closing == std::string_view::npos || colon > closing)) {
    port = host.substr(colon + 1);
    host = host.substr(0, colon);
  }
  if (host.starts_with('[') && host.ends_with(']')) host = host.substr(1, host.size() - 2);
  // "example.com." is the same host as "example.com".
  if (host.ends_with('.')) host.remove_suffix(1);
  std::string folder;
  for (const char c : AsciiHost(host, encoding)) {
    const char lower = ToLowerAscii(c);
    if (PlainFolderByte(lower)) {
      folder += lower;
    } else {
      constexpr char kHex[] = "0123456789abcdef";
      const auto byte = static_cast<unsigned char>(c);
      // Example: "Ex_ample.com" becomes "ex%5fample.com"; the escape uses the original byte, and
      // its hex digits are lower case.
      folder += {'%', kHex[byte >> 4], kHex[byte & 0xf]};
    }
  }
  // Dots alone would name this folder or its parent.
  if (folder.find_first_not_of('.') == std::string::npos) return {};
  if (const std::string named = NamedPort(site, port); !named.empty()) folder += "_" + named;
  return folder;
}

std::optional<SiteProfile> FindSiteProfile(const std::string& runDirectory, std::string_view choice,
                                           SiteEncoding encoding) {
  const std::vector<SiteProfile> profiles = ListSiteProfiles(runDirectory);
  std::error_code error;
  // A choice given as a path, whether relative or containing "..", is matched by file identity; if
  // it cannot be resolved, this first pass is skipped.
  const fs::path asPath = fs::weakly_canonical(fs::path(std::string(choice)), error);
  for (const SiteProfile& profile : profiles) {
    std::error_code other;
    // When equivalent fails (for example, a path that does not exist), its error goes to `other`
    // and counts as no match.
    if (!error && !choice.empty() && fs::equivalent(asPath, profile.directory, other)) return profile;
  }
  // Second pass: match by folder name or by site address.
  for (const SiteProfile& profile : profiles) {
    if (SameFolderOrSite(profile, choice, encoding)) return profile;
  }
  return std::nullopt;
}

std::optional<SiteProfile> CreateSiteProfile(const std::string& runDirectory, std::string_view site,
                                             const std::string& settingsFrom, std::string* whyNot) {
  // An address that already has a profile returns it untouched; a blank address never does, and it
  // then fails below for lack of a host.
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
  // An existing folder is not an error here.
  fs::create_directories(directory, error);
  if (error) {
    if (whyNot) *whyNot = Reason(error);
    return std::nullopt;
  }
  const std::string config = ConfigFilePath(directory.string());
  // A settings file already in the folder is kept; only a missing one is seeded.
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
  // Example: folder "example.com" with stamp S is moved to "example.com-S".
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
  // The removed profile's new location.
  return target.string();
}

}  // namespace qc
