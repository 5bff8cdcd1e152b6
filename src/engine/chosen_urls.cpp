/*
 * Keeps the chosen URLs that parse and belong to the site, in order and each once. Every URL it
 * drops for another site or a parse failure goes to `leftOut`.
 */
#include "engine/chosen_urls.h"

#include <unordered_set>

#include "http/site_url.h"

namespace qc {

std::vector<Text> ChosenUrlsOfSite(const Text& site, const std::vector<Text>& urls,
                                   const std::function<void(const Text& url)>& leftOut) {
  std::vector<Text> kept;
  // Views into the elements of `urls`, which outlive the loop.
  std::unordered_set<std::string_view> seen;
  const auto siteParts = ParseSiteAddress(site);
  for (const Text& url : urls) {
    const auto parts = ParseAbsoluteUrl(url);
    // A site address that does not parse sends every URL to `leftOut`.
    if (!siteParts || !parts || !SameSite(*siteParts, *parts)) {
      leftOut(url);
      continue;
    }
    // A repeated URL is dropped without a call to `leftOut`.
    if (seen.insert(url).second) kept.push_back(url);
  }
  return kept;
}

}  // namespace qc
