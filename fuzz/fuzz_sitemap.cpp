// fuzz-links: qc_engine qc_http
//
// A sitemap as a site may serve it (plain or gzip-compressed, told by its
// first bytes), and every location it yields through the gate the crawl
// takes URLs through: nothing may crash, and what passes the gate holds no
// byte that could break a line of the daily log.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/sitemap.h"
#include "http/site_url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const qc::SitemapContent content = qc::ParseSitemap(input);
  const qc::SiteUrlParts site{"http", "a.example", 80};
  for (const std::string& location : content.locations) {
    const qc::Text url = qc::SiteUrlOf(site, "http://a.example/", location);
    if (url.find_first_of("<>\"\r\n ") != qc::Text::npos) std::abort();
  }
  return 0;
}
