// Sitemaps (sitemaps.org protocol 0.9): reading one a site publishes, and
// writing the accepted URLs of a run as one.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qc {

// Limits of the protocol, per file.
inline constexpr std::size_t kMaxSitemapUrls = 50000;
inline constexpr std::size_t kMaxSitemapBytes = 50u * 1024u * 1024u;  // uncompressed

struct SitemapContent {
  bool isIndex = false;               // a sitemap index: `locations` are sitemaps
  std::vector<std::string> locations; // the <loc> texts, UTF-8, in file order
  std::string error;                  // empty when the file could be read
};

// Reads a sitemap or a sitemap index, plain or gzip-compressed (told by its
// first bytes). Entries past the protocol's 50,000, or a file larger than
// 50 MB once uncompressed, give an error and the entries read up to there.
// No external entity or DTD is ever loaded.
SitemapContent ParseSitemap(std::string_view bytes);

// Writes `urls` (UTF-8) as a sitemap at `path`, atomically. More than
// 50,000 URLs: `path` becomes a sitemap index and the URLs go to files
// beside it named after it ("sitemap.xml" -> "sitemap-1.xml", ...), which
// the index lists under `indexBaseUrl` ("https://example.com/"), where the
// files are to be published. Non-ASCII characters and spaces are
// percent-encoded, XML's special characters escaped. False with `error`
// set when a file cannot be written.
bool WriteSitemaps(const std::string& path, const std::vector<std::string>& urls, std::string_view indexBaseUrl,
                   std::string& error);

}  // namespace qc
