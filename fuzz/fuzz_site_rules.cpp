// fuzz-links: qc_engine
//
// What a site says about its own pages: robots.txt (parsed for Baiduspider
// and asked about a path), noindex in headers and meta tags, and sitemaps
// (plain or gzip). The first byte splits the rest into two parts.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/robots_directives.h"
#include "engine/robots_rules.h"
#include "engine/sitemap.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t cut = input.empty() ? 0 : data[0] % (input.size() + 1);
  const std::string_view first = input.substr(0, cut);
  const std::string_view second = input.substr(cut);
  qc::RobotsRules::Parse(input, "Baiduspider").Allows(second);
  qc::FindNoindex(first, second, "Baiduspider");
  qc::ParseSitemap(input);
  return 0;
}
