#include "http/site_url.h"
#include "base/bytes.h"
#include "base/url_codec.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <string>

namespace qc {
namespace {

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

struct CurlTextDeleter {
  void operator()(char* text) const { curl_free(text); }
};
using CurlText = std::unique_ptr<char, CurlTextDeleter>;

// "scheme://" at the start, by the syntax of a scheme name.
bool HasSchemePrefix(std::string_view text) {
  if (text.empty() || !((text[0] >= 'a' && text[0] <= 'z') || (text[0] >= 'A' && text[0] <= 'Z'))) return false;
  for (std::size_t i = 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ':') return text.substr(i).starts_with("://");
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
                    c == '-' || c == '.';
    if (!ok) return false;
  }
  return false;
}

// Backslashes before the query (or fragment) as slashes.
Text SlashesForBackslashes(std::string_view text) {
  Text out(text);
  const std::size_t end = out.find_first_of("?#");
  for (std::size_t i = 0; i < out.size() && i < end; ++i) {
    if (out[i] == '\\') out[i] = '/';
  }
  return out;
}

// The scheme name at the start of `text` ("http" of "http:..."), or empty.
std::string_view SchemeName(std::string_view text) {
  if (text.empty() || !((text[0] >= 'a' && text[0] <= 'z') || (text[0] >= 'A' && text[0] <= 'Z'))) return {};
  for (std::size_t i = 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ':') return text.substr(0, i);
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
                    c == '-' || c == '.';
    if (!ok) return {};
  }
  return {};
}

bool MustEscape(unsigned char byte) {
  if (byte < 0x20 || byte == 0x7F) return true;
  switch (byte) {
    case ' ': case '"': case '<': case '>': case '`': case '{': case '}': case '|': case '^':
      return true;
    default:
      return false;
  }
}

// A link as browsers take it in: tabs and line breaks dropped, backslashes
// read as slashes, what may not stand raw in a URL escaped. Empty for the
// forms URL parsers disagree on: an http(s) scheme not followed by "//",
// and an empty host ("///x", "http:///x").
Text PrepareLink(std::string_view link) {
  Text kept;
  kept.reserve(link.size());
  for (const char c : link) {
    if (c != '\t' && c != '\n' && c != '\r') kept.push_back(c);
  }
  const Text slashed = SlashesForBackslashes(kept);
  const std::string_view scheme = SchemeName(slashed);
  std::string_view rest = slashed;
  if (!scheme.empty()) {
    if (EqualsIgnoringAsciiCase(scheme, "http") || EqualsIgnoringAsciiCase(scheme, "https")) {
      rest.remove_prefix(scheme.size() + 1);
      if (!rest.starts_with("//")) return {};
    } else {
      rest = {};
    }
  }
  if (rest.starts_with("///")) return {};

  return PercentEscapeWhere(slashed, MustEscape);
}

Text GetPart(CURLU* url, CURLUPart part, unsigned flags = 0) {
  char* raw = nullptr;
  if (curl_url_get(url, part, &raw, flags) != CURLUE_OK) return {};
  CurlText owned(raw);
  return owned ? Text(owned.get()) : Text();
}

// Sets a whole URL; curl wants a zero-terminated string and stops at the
// first zero byte, so a text with one inside is refused outright.
bool SetUrl(CURLU* url, std::string_view text, unsigned flags) {
  if (text.find('\0') != std::string_view::npos) return false;
  const std::string copy(text);
  return curl_url_set(url, CURLUPART_URL, copy.c_str(), flags) == CURLUE_OK;
}

std::optional<SiteUrlParts> PartsOf(CURLU* url) {
  SiteUrlParts parts;
  parts.scheme = GetPart(url, CURLUPART_SCHEME);
  for (char& c : parts.scheme) c = ToLowerAscii(c);
  if (parts.scheme != "http" && parts.scheme != "https") return std::nullopt;
  parts.host = GetPart(url, CURLUPART_HOST);
  if (parts.host.empty()) return std::nullopt;
  const Text port = GetPart(url, CURLUPART_PORT, CURLU_DEFAULT_PORT);
  char* user = nullptr;
  char* password = nullptr;
  parts.userInfo = curl_url_get(url, CURLUPART_USER, &user, 0) == CURLUE_OK ||
                   curl_url_get(url, CURLUPART_PASSWORD, &password, 0) == CURLUE_OK;
  curl_free(user);
  curl_free(password);
  parts.port = 0;
  for (char c : port) {
    if (c < '0' || c > '9') return std::nullopt;
    parts.port = parts.port * 10 + (c - '0');
    if (parts.port > 65535) return std::nullopt;
  }
  return parts;
}

std::optional<SiteUrlParts> Parse(std::string_view text) {
  UrlHandle url(curl_url());
  if (!url || !SetUrl(url.get(), SlashesForBackslashes(text), 0)) return std::nullopt;
  return PartsOf(url.get());
}

// curl percent-encodes the bytes above 0x7F of a relative reference (but
// not of an absolute one), and would turn a GBK link into escapes of its
// GBK bytes; the HTTP layer encodes the text for the wire itself. So those
// bytes, and '%' to keep the escaping reversible, pass through curl escaped
// and are restored afterwards.
Text ShieldFromCurl(std::string_view text) {
  return PercentEscapeWhere(text, [](unsigned char byte) { return byte == '%' || byte >= 0x80; });
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Undoes ShieldFromCurl: only the escapes it makes ("%25" and those of
// bytes above 0x7F) are read back; curl's own ("%20") stay.
Text Unshield(std::string_view text) {
  Text out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = HexValue(text[i + 1]);
      const int low = HexValue(text[i + 2]);
      const int value = high < 0 || low < 0 ? -1 : high * 16 + low;
      if (value == '%' || value >= 0x80) {
        out.push_back(static_cast<char>(value));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

}  // namespace

Text SiteAddressAsUrl(std::string_view address) {
  address = TrimWhitespace(address);
  if (address.empty() || HasSchemePrefix(address)) return Text(address);
  // No scheme: the address is host[:port][/path], or "//host/path".
  Text withScheme = address.starts_with("//") ? Text("http:") : Text("http://");
  withScheme.append(address);
  return withScheme;
}

std::optional<SiteUrlParts> ParseSiteAddress(std::string_view address) {
  const Text url = SiteAddressAsUrl(address);
  if (url.empty()) return std::nullopt;
  return Parse(url);
}

std::optional<SiteUrlParts> ParseAbsoluteUrl(std::string_view url) {
  url = TrimWhitespace(url);
  if (!HasSchemePrefix(url)) return std::nullopt;
  return Parse(url);
}

Text OriginText(const SiteUrlParts& origin) {
  Text text = origin.scheme + "://" + origin.host;
  const int defaultPort = origin.scheme == "https" ? 443 : 80;
  if (origin.port != defaultPort) text += ":" + std::to_string(origin.port);
  return text;
}

Text WithOrigin(std::string_view address, const SiteUrlParts& origin) {
  address = TrimWhitespace(address);
  const bool hasScheme = HasSchemePrefix(address);
  std::size_t start = 0;
  if (hasScheme) {
    start = address.find("://") + 3;
  } else if (address.starts_with("//")) {
    start = 2;
  }
  const std::size_t end = address.find_first_of("/?#\\", start);
  const std::string_view rest = end == std::string_view::npos ? std::string_view() : address.substr(end);
  Text text = OriginText(origin);
  if (!hasScheme && origin.scheme == "http") text.erase(0, 7);
  text.append(rest);
  return text;
}

bool MayMoveSiteTo(const SiteUrlParts& from, const SiteUrlParts& to) {
  const auto withoutWww = [](std::string_view host) {
    return StartsWithIgnoringAsciiCase(host, "www.") ? host.substr(4) : host;
  };
  const bool schemeOk = from.scheme == to.scheme || (from.scheme == "http" && to.scheme == "https");
  return schemeOk && !from.userInfo && !to.userInfo && EqualsIgnoringAsciiCase(withoutWww(from.host), withoutWww(to.host));
}

bool SameSite(const SiteUrlParts& a, const SiteUrlParts& b) {
  return !a.userInfo && !b.userInfo && a.port == b.port && EqualsIgnoringAsciiCase(a.host, b.host);
}

namespace {

// `link` (its "&amp;" read already) prepared and made absolute against
// `base` in `url`; false when either is no http(s) URL.
bool ResolveInto(CURLU* url, std::string_view base, std::string_view link) {
  const Text raw = PrepareLink(link);
  if (raw.empty() && !link.empty()) return false;
  base = TrimWhitespace(base);
  Text baseText(base);
  if (!HasSchemePrefix(base)) baseText.insert(0, base.starts_with("//") ? "http:" : "http://");
  if (!SetUrl(url, ShieldFromCurl(baseText), 0) || !PartsOf(url)) return false;
  // A bare fragment names the base document itself; curl's resolver would
  // drop its last path segment, so it is handled here.
  if (!raw.starts_with('#') && !SetUrl(url, ShieldFromCurl(raw), 0)) return false;
  curl_url_set(url, CURLUPART_FRAGMENT, nullptr, 0);
  return true;
}

// Whether `base` reads as an http(s) URL the way ResolveInto reads it. The
// crawl passes one base (its site address) to every gate call, so the last
// answer is kept per thread.
bool BaseParses(std::string_view base) {
  thread_local std::string lastGood;
  base = TrimWhitespace(base);
  if (!lastGood.empty() && base == lastGood) return true;
  Text baseText(base);
  if (!HasSchemePrefix(base)) baseText.insert(0, base.starts_with("//") ? "http:" : "http://");
  UrlHandle url(curl_url());
  if (!url || !SetUrl(url.get(), ShieldFromCurl(baseText), 0) || !PartsOf(url.get())) return false;
  lastGood.assign(base);
  return true;
}

bool IsPlainHostByte(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-'; }

// Bytes a path or query may hold in the plain form: nothing the gate
// escapes, drops or reads otherwise ('%', '#', '\\', controls, space, bytes
// above 0x7F all take the parser's way).
bool IsPlainPathByte(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '-': case '.': case '_': case '~': case '/': case '?': case '=': case '&': case '+': case ',':
    case ';': case ':': case '@': case '!': case '$': case '\'': case '(': case ')': case '*':
      return true;
    default:
      return false;
  }
}

// What follows the origin in the plain form: a path from '/', without dot
// segments (the parser's to remove) or an empty query (the parser drops
// it), of plain bytes only.
bool IsPlainRest(std::string_view rest) {
  if (!rest.starts_with('/')) return false;
  const std::size_t query = rest.find('?');
  if (query + 1 == rest.size()) return false;
  const std::string_view path = rest.substr(0, query);
  for (std::size_t start = 1; start <= path.size();) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view segment = path.substr(start, end - start);
    if (segment == "." || segment == "..") return false;
    start = end + 1;
  }
  for (const char c : rest) {
    if (!IsPlainPathByte(c)) return false;
  }
  return true;
}

// Whether the parser gives `host` back as it is: lower-case letters,
// digits, dots and hyphens in labels that are not empty, and no address
// the parser would rewrite (it reads "127.1" or "0x7f.0.0.1" as IPv4
// addresses and writes them out in full): a host whose labels all start
// with a digit passes only as four plain decimal numbers up to 255.
bool IsPlainHost(std::string_view host) {
  if (host.empty() || host.size() > 253) return false;
  bool mayBeAddress = true;
  int labels = 0;
  bool plainNumbers = true;
  for (std::size_t start = 0; start <= host.size();) {
    std::size_t end = host.find('.', start);
    if (end == std::string_view::npos) end = host.size();
    const std::string_view label = host.substr(start, end - start);
    if (label.empty() || label.size() > 63) return false;
    for (const char c : label) {
      if (!IsPlainHostByte(c) || c == '.') return false;
    }
    if (label[0] < '0' || label[0] > '9') mayBeAddress = false;
    const bool decimal = label.find_first_not_of("0123456789") == std::string_view::npos;
    if (!decimal || label.size() > 3 || (label.size() > 1 && label[0] == '0') || std::stoi(std::string(label)) > 255) {
      plainNumbers = false;
    }
    ++labels;
    start = end + 1;
  }
  return !mayBeAddress || (plainNumbers && labels == 4);
}

// The length of "scheme://host[:port]" at the start of `url` in the plain
// form: http or https in lower case, a plain host, a port (no leading zero)
// other than the scheme's default. 0 otherwise.
std::size_t PlainOriginLength(std::string_view url) {
  std::size_t at = 0;
  bool https = false;
  if (url.starts_with("http://")) {
    at = 7;
  } else if (url.starts_with("https://")) {
    at = 8;
    https = true;
  } else {
    return 0;
  }
  const std::size_t hostStart = at;
  while (at < url.size() && IsPlainHostByte(url[at])) ++at;
  if (!IsPlainHost(url.substr(hostStart, at - hostStart))) return 0;
  if (at < url.size() && url[at] == ':') {
    const std::size_t portStart = ++at;
    long port = 0;
    while (at < url.size() && url[at] >= '0' && url[at] <= '9' && at - portStart < 5) port = port * 10 + (url[at++] - '0');
    if (at == portStart || url[portStart] == '0' || port > 65535 || port == (https ? 443 : 80)) return 0;
  }
  return at;
}

// `path` (from '/') without its "." and ".." segments, as RFC 3986 5.2.4
// removes them.
Text RemoveDotSegments(std::string_view path) {
  Text out;
  out.reserve(path.size());
  const auto dropLastSegment = [&out] { out.erase(std::min(out.size(), out.rfind('/'))); };
  while (!path.empty()) {
    if (path.starts_with("/./")) {
      path.remove_prefix(2);
    } else if (path == "/.") {
      path = "/";
    } else if (path.starts_with("/../")) {
      path.remove_prefix(3);
      dropLastSegment();
    } else if (path == "/..") {
      path = "/";
      dropLastSegment();
    } else {
      const std::size_t next = path.find('/', 1);
      out.append(path.substr(0, next));
      path.remove_prefix(next == std::string_view::npos ? path.size() : next);
    }
  }
  return out;
}

// A link relative to its page's folder ("b.html", "../c/d.html?x=1") in
// the plain form, resolved against the plain `base` whose origin is
// `baseOrigin` bytes long; empty when the parser must read it (a scheme,
// a query or fragment alone, empty segments, anything not plain).
Text PlainRelativeResolution(std::string_view base, std::size_t baseOrigin, std::string_view link) {
  if (link.empty() || link.front() == '?' || link.front() == '/' || link.find(':') != std::string_view::npos) return {};
  for (const char c : link) {
    if (!IsPlainPathByte(c)) return {};
  }
  const std::size_t linkQuery = link.find('?');
  const std::string_view basePath = base.substr(baseOrigin, base.find('?', baseOrigin) - baseOrigin);
  // Empty segments ("a//b") the parser reads its own way.
  if (basePath.find("//") != std::string_view::npos || link.substr(0, linkQuery).find("//") != std::string_view::npos) {
    return {};
  }
  Text merged(basePath.substr(0, basePath.rfind('/') + 1));
  merged.append(link.substr(0, linkQuery));
  Text out(base.substr(0, baseOrigin));
  out += RemoveDotSegments(merged);
  if (linkQuery != std::string_view::npos) out.append(link.substr(linkQuery));
  return IsPlainRest(std::string_view(out).substr(baseOrigin)) ? out : Text();
}

// A link resolved without the parser when both it and its page are in the
// plain form: an absolute link stays as it is, a link from the root follows
// the page's origin, a relative one its folder. Empty when the parser must
// read them.
Text PlainResolution(std::string_view base, std::string_view link) {
  const std::size_t baseOrigin = PlainOriginLength(base);
  if (baseOrigin == 0 || !IsPlainRest(base.substr(baseOrigin))) return {};
  if (link.starts_with('/') && !link.starts_with("//")) {
    if (!IsPlainRest(link)) return {};
    Text out(base.substr(0, baseOrigin));
    out.append(link);
    return out;
  }
  const std::size_t linkOrigin = PlainOriginLength(link);
  if (linkOrigin == 0) return PlainRelativeResolution(base, baseOrigin, link);
  if (!IsPlainRest(link.substr(linkOrigin))) return {};
  return Text(link);
}

}  // namespace

bool IsPlainSiteUrl(const SiteUrlParts& site, std::string_view url) {
  if (site.host.empty() || site.userInfo || (site.scheme != "http" && site.scheme != "https")) return false;
  if (!IsPlainHost(site.host)) return false;
  // "scheme://host[:port]" exactly as OriginText writes it, then a path.
  const std::string_view scheme = site.scheme;
  if (!url.starts_with(scheme) || url.substr(scheme.size(), 3) != "://") return false;
  url.remove_prefix(scheme.size() + 3);
  if (!url.starts_with(site.host)) return false;
  url.remove_prefix(site.host.size());
  const int defaultPort = site.scheme == "https" ? 443 : 80;
  if (site.port != defaultPort) {
    const std::string port = ":" + std::to_string(site.port);
    if (!url.starts_with(port)) return false;
    url.remove_prefix(port.size());
  }
  return IsPlainRest(url);
}

Text ResolveLink(std::string_view base, std::string_view link) {
  Text unescaped;
  unescaped.reserve(link.size());
  const std::string_view trimmed = TrimWhitespace(link);
  for (std::size_t i = 0; i < trimmed.size();) {
    if (trimmed.compare(i, 5, "&amp;") == 0) {
      unescaped.push_back('&');
      i += 5;
    } else {
      unescaped.push_back(trimmed[i++]);
    }
  }
  // Most links of most pages are plain; they need no parser.
  if (Text plain = PlainResolution(base, unescaped); !plain.empty()) return plain;
  return detail::ResolveLinkByParser(base, unescaped);
}

namespace detail {

Text ResolveLinkByParser(std::string_view base, std::string_view unescaped) {
  UrlHandle url(curl_url());
  if (!url || !ResolveInto(url.get(), base, unescaped) || !PartsOf(url.get())) return {};
  return Unshield(GetPart(url.get(), CURLUPART_URL));
}

}  // namespace detail

Text SiteUrlOf(const SiteUrlParts& site, std::string_view base, std::string_view candidate) {
  candidate = TrimWhitespace(candidate);
  if (site.host.empty() || candidate.empty() || HasExcludedScheme(candidate)) return {};
  // Most of what the crawl passes here came out of this gate before: such
  // a URL comes out as it went in, with no parser run twice per use.
  if (IsPlainSiteUrl(site, candidate) && BaseParses(base)) return Text(candidate);
  return detail::SiteUrlOfByParser(site, base, candidate);
}

namespace detail {

Text SiteUrlOfByParser(const SiteUrlParts& site, std::string_view base, std::string_view candidate) {
  candidate = TrimWhitespace(candidate);
  if (site.host.empty() || candidate.empty() || HasExcludedScheme(candidate)) return {};
  UrlHandle url(curl_url());
  if (!url || !ResolveInto(url.get(), base, candidate)) return {};
  const auto parts = PartsOf(url.get());
  if (!parts || !SameSite(*parts, site)) return {};
  return Unshield(GetPart(url.get(), CURLUPART_URL));
}

}  // namespace detail

bool HasExcludedScheme(std::string_view link) {
  link = TrimWhitespace(link);
  return StartsWithIgnoringAsciiCase(link, "javascript:") || StartsWithIgnoringAsciiCase(link, "tel:") ||
         StartsWithIgnoringAsciiCase(link, "mailto:");
}

}  // namespace qc
