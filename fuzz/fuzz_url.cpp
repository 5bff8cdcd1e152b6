// fuzz-links: qc_http
//
// URL decoding and link resolution: a link found on a page, read against
// the page's address, as the crawler reads every link of every page.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/bytes.h"
#include "base/url_codec.h"
#include "http/site_url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // "base\nlink": the page's address and a link on it.
  const std::size_t newline = input.find('\n');
  const std::string_view base = input.substr(0, newline);
  const std::string_view link = newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);

  const qc::Text decoded = qc::UrlDecode(input);
  // Encoding then decoding gives the text back (up to its first zero).
  if (qc::UrlDecode(qc::UrlEncode(input)) != qc::UpToZero(input)) std::abort();

  qc::ParseSiteAddress(base);
  qc::ParseAbsoluteUrl(link);
  qc::HasExcludedScheme(link);
  const qc::Text resolved = qc::ResolveLink(base, link);
  if (!resolved.empty()) qc::ParseAbsoluteUrl(resolved);
  if (const auto a = qc::ParseSiteAddress(base)) {
    if (const auto b = qc::ParseAbsoluteUrl(resolved)) qc::SameSite(*a, *b);
  }
  qc::ResolveLink(decoded, link);
  // The shortcuts for plain links and URLs give what the parser gives.
  if (link.find('&') == std::string_view::npos && link == qc::TrimWhitespace(link)) {
    if (resolved != qc::detail::ResolveLinkByParser(base, link)) std::abort();
  }
  if (const auto site = qc::ParseSiteAddress(base)) {
    if (qc::SiteUrlOf(*site, base, link) != qc::detail::SiteUrlOfByParser(*site, base, link)) std::abort();
    const qc::Text plain = qc::OriginText(*site) + "/" + qc::Text(link);
    if (qc::SiteUrlOf(*site, base, plain) != qc::detail::SiteUrlOfByParser(*site, base, plain)) std::abort();
  }
  return 0;
}
