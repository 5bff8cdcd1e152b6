/*
 * Reads the [Endpoints] entries into base URLs. Any entry that is empty after trimming takes the
 * matching value from a default-built Endpoints.
 */
#include "app/endpoints.h"

#include "app/profile_file.h"
#include "base/bytes.h"

namespace qc {
namespace {

Text BaseUrl(std::string_view value, const Text& fallback) {
  value = TrimBlanks(value);
  while (!value.empty() && value.back() == '/') value = TrimBlanks(value.substr(0, value.size() - 1));
  if (value.empty()) return fallback;
  if (StartsWithIgnoringAsciiCase(value, "http://") || StartsWithIgnoringAsciiCase(value, "https://")) return Text(value);
  return "http://" + Text(value);
}

}  // namespace

Endpoints LoadEndpoints(std::string_view configPath) {
  ProfileDocument settings;
  settings.Load(configPath);
  return LoadEndpoints(settings);
}

Endpoints LoadEndpoints(const ProfileDocument& settings) {
  const Endpoints defaults;
  Endpoints endpoints;
  endpoints.pushApi = BaseUrl(settings.Get("Endpoints", "PushApi"), defaults.pushApi);
  endpoints.search = BaseUrl(settings.Get("Endpoints", "Search"), defaults.search);
  endpoints.updateServer = BaseUrl(settings.Get("Endpoints", "UpdateServer"), defaults.updateServer);
  return endpoints;
}

}  // namespace qc
