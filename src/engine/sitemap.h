// Sitemaps (sitemaps.org protocol 0.9): reading one a site publishes, and
// writing the accepted URLs of a run as one.
#pragma once

#include <cstddef>
#include <functional>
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

// What one written sitemap file may hold: the protocol's 50,000 URLs and
// 52,428,800 bytes (tests choose smaller ones).
struct SitemapLimits {
  std::size_t urls = kMaxSitemapUrls;
  std::size_t bytes = kMaxSitemapBytes;
};

// Writes `count` URLs (UTF-8; `urlAt(i)` gives the i-th, from 0) as a
// sitemap at `path`, atomically. More than one file's limits: `path`
// becomes a sitemap index and the URLs go, in order, to files beside it
// named after it ("sitemap.xml" -> "sitemap-1.xml", ...) of at most the
// limits' URLs and bytes each (a single URL larger than that gets a file
// of its own), which the index lists under `indexBaseUrl`
// ("https://example.com/"), where the files are to be published.
// Non-ASCII characters and spaces are percent-encoded, XML's special
// characters escaped. The files are written as they are made, never held
// whole. False with `error` set when a file cannot be written.
bool WriteSitemaps(const std::string& path, std::size_t count, const std::function<std::string(std::size_t)>& urlAt,
                   std::string_view indexBaseUrl, std::string& error, SitemapLimits limits = {});
bool WriteSitemaps(const std::string& path, const std::vector<std::string>& urls, std::string_view indexBaseUrl,
                   std::string& error, SitemapLimits limits = {});

}  // namespace qc
