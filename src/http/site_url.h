// Reading site addresses and the links found on pages, over curl's URL API.
#pragma once

#include <optional>
#include <string_view>

#include "base/encoding.h"

namespace qc {

// The parts of an http or https URL that decide whether it belongs to a site.
struct SiteUrlParts {
  Text scheme;    // "http" or "https", lower case
  Text host;      // as written, never with a port
  int port = 0;   // the scheme's default when the URL names none
  bool userInfo = false;  // a user name or password (even empty) before the host
};

// Backslashes read as browsers read them in http(s) URLs: as slashes,
// up to the query. Both parsers here and the search engine then agree on
// where the host ends.

// A site address as a user types it: the scheme is optional (then http) and
// read without regard to case. Empty when it is not an http(s) address with
// a host.
std::optional<SiteUrlParts> ParseSiteAddress(std::string_view address);

// A site address as typed, as an absolute URL: blanks around it dropped,
// "http://" before one typed without a scheme.
Text SiteAddressAsUrl(std::string_view address);

// An absolute http(s) URL; no default scheme. Empty for anything else.
std::optional<SiteUrlParts> ParseAbsoluteUrl(std::string_view url);

// Both http(s), the same host ignoring ASCII case, the same port (so
// http://h/ and https://h/ are different sites, as they are different
// servers), and neither with user information.
bool SameSite(const SiteUrlParts& a, const SiteUrlParts& b);

// Whether a site may move from `from` to `to` when its home page redirects
// there: the same host once a leading "www." is dropped from both (ASCII
// case aside; any port), on the same scheme or from http to https, and
// neither with user information. Other subdomains count as other sites:
// telling which part of a name its owner holds would need the public-suffix
// list.
bool MayMoveSiteTo(const SiteUrlParts& from, const SiteUrlParts& to);

// "scheme://host[:port]", the port left out when it is the scheme's default.
Text OriginText(const SiteUrlParts& origin);

// A site address as typed with its scheme, host and port replaced by
// `origin`'s; what follows the host (path, query) stays. An address typed
// without a scheme keeps that form when `origin` is plain http.
Text WithOrigin(std::string_view address, const SiteUrlParts& origin);

// A link found on the page at `base`, made absolute by the rules of relative
// references: "&amp;" reads as "&", the fragment is dropped. Read as
// browsers read it: tabs and line breaks dropped, backslashes before the
// query as slashes, and what may not stand raw in a URL (controls, space,
// " < > ` { } | ^) percent-encoded. Bytes above 0x7F (GBK) stay as they
// are. Empty when the result is not an http(s) URL, and for the forms that
// URL parsers read differently ("http:x", "http:/x", an empty host).
Text ResolveLink(std::string_view base, std::string_view link);

// The one gate every URL bound for a site's crawl and push passes, whatever
// it came from: a page's links, a sitemap's locations, the push history, a
// re-push, what the console is given. `candidate` is cleaned exactly as
// ResolveLink cleans a link (except that "&amp;" stays: that is the page's
// HTML, read where the link was found), made absolute against `base`, and
// kept only when it is a page of `site` (SameSite: same host and port, no
// user information). Empty otherwise, and for links to scripts, phones and
// mail. The result needs no further cleaning: it holds no raw control
// character, space, backslash before the query, or any of " < > ` { } | ^,
// so it cannot break a line-based file or be read as another host.
Text SiteUrlOf(const SiteUrlParts& site, std::string_view base, std::string_view candidate);

// Whether `url` is a page of `site` already in the form the gate gives
// (its origin as OriginText writes it, then a path and query of plain
// bytes, no dot segments): SiteUrlOf returns such a URL unchanged. False
// says nothing about the URL.
bool IsPlainSiteUrl(const SiteUrlParts& site, std::string_view url);

namespace detail {
// ResolveLink without its shortcut for plain links, its "&amp;" read
// already: every link through the parser. Tests hold the shortcut to it.
Text ResolveLinkByParser(std::string_view base, std::string_view unescapedLink);
// SiteUrlOf without its shortcut for plain URLs: every candidate through
// the parser. Tests hold the shortcut to it.
Text SiteUrlOfByParser(const SiteUrlParts& site, std::string_view base, std::string_view candidate);
}  // namespace detail

// Links to scripts, phones and mail: never pages of the site.
bool HasExcludedScheme(std::string_view link);

}  // namespace qc
