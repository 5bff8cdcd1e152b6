#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>

#include "base/bytes.h"
#include "http/site_url.h"

namespace qc {
namespace {

TEST(SiteUrl, SiteAddressesAreReadSoundly) {
  struct Case {
    const char* address;
    const char* scheme;  // nullptr: not an address
    const char* host;
    int port;
  };
  const Case cases[] = {
      {"https://shop.a.example/", "https", "shop.a.example", 443},
      {"http://shop.a.example", "http", "shop.a.example", 80},
      {"shop.a.example", "http", "shop.a.example", 80},  // no scheme: http
      {"shop.a.example:8080/x", "http", "shop.a.example", 8080},
      {"http://shop.a.example:8080/x", "http", "shop.a.example", 8080},
      {"https://shop.a.example:8443/", "https", "shop.a.example", 8443},  // never "shop.a.example8443"
      {"HTTPS://SHOP.A.EXAMPLE/", "https", "SHOP.A.EXAMPLE", 443},       // scheme in any case
      {"  http://a.example/  ", "http", "a.example", 80},
      {"//a.example/x", "http", "a.example", 80},
      {"ftp://a.example/", nullptr, "", 0},
      {"", nullptr, "", 0},
      {"http://", nullptr, "", 0},
      {"http://a.example:99999/", nullptr, "", 0},
      {"http://a b.example/", nullptr, "", 0},
  };
  for (const Case& c : cases) {
    const auto parts = ParseSiteAddress(c.address);
    ASSERT_EQ(parts.has_value(), c.scheme != nullptr) << c.address;
    if (!parts) continue;
    EXPECT_EQ(parts->scheme, c.scheme) << c.address;
    EXPECT_EQ(parts->host, c.host) << c.address;
    EXPECT_EQ(parts->port, c.port) << c.address;
  }
  // A link is absolute only with its scheme.
  EXPECT_FALSE(ParseAbsoluteUrl("shop.a.example/a.html"));
  // User information is told, so that the address can be refused.
  EXPECT_TRUE(ParseSiteAddress("http://owner:pw@a.example/")->userInfo);
  EXPECT_TRUE(ParseSiteAddress("owner@a.example")->userInfo);
  EXPECT_FALSE(ParseSiteAddress("http://a.example/@x")->userInfo);
  EXPECT_TRUE(ParseAbsoluteUrl("HTTP://shop.a.example/a.html"));
}

TEST(SiteUrl, LinksResolveAgainstThePageTheyAreOn) {
  const char* page = "http://a.example/dir/page.html?x=1";
  const std::pair<const char*, const char*> cases[] = {
      {"a.html", "http://a.example/dir/a.html"},
      {"../a.html", "http://a.example/a.html"},
      {"?p=2", "http://a.example/dir/page.html?p=2"},
      {"./x", "http://a.example/dir/x"},
      {"/abs", "http://a.example/abs"},
      {"//b.example/x", "http://b.example/x"},
      {"https://c.example/y#top", "https://c.example/y"},
      {"#top", "http://a.example/dir/page.html?x=1"},
      {"/q?a=1&amp;b=2", "http://a.example/q?a=1&b=2"},
      {"javascript:void(0)", ""},
      {"mailto:me@a.example", ""},
      {"ftp://a.example/f", ""},
      // What may not stand raw in a URL is escaped, as browsers do; tabs
      // and line breaks are dropped.
      {"/a\x01z\x7f", "http://a.example/a%01z%7F"},
      {"/x<y>", "http://a.example/x%3Cy%3E"},
      {"/a\"b{c}|d^e`f?q=<v>", "http://a.example/a%22b%7Bc%7D%7Cd%5Ee%60f?q=%3Cv%3E"},
      {"/x\r\ny\tz", "http://a.example/xyz"},
      // Backslashes read as slashes before the query, as browsers and
      // search engines read them.
      {"http://127.0.0.1:8003\\@127.0.0.1:8001/x", "http://127.0.0.1:8003/@127.0.0.1:8001/x"},
      {"/\\evil.example/x", "http://evil.example/x"},
      {"\\\\evil.example\\x?a\\b", "http://evil.example/x?a\\b"},
      // Readings that differ between URL parsers are refused.
      {"http:/evil.example/x", ""},
      {"http:x.html", ""},
      {"http:///evil.example/x", ""},
      {"///evil.example/x", ""},
      {"http://a.example:99999/", ""},
      // GBK bytes and escapes come through as written, relative or not.
      {"/\xD6\xD0.html", "http://a.example/\xD6\xD0.html"},
      {"\xD6\xD0/x.html?q=%d6%25", "http://a.example/dir/\xD6\xD0/x.html?q=%d6%25"},
      {"http://a.example/\xD6\xD0.html", "http://a.example/\xD6\xD0.html"},
      {"a b.html", "http://a.example/dir/a%20b.html"},
  };
  for (const auto& [link, expected] : cases) EXPECT_EQ(ResolveLink(page, link), expected) << link;
  // The home page is read against the site address, with or without scheme.
  EXPECT_EQ(ResolveLink("a.example", "b/c.html"), "http://a.example/b/c.html");
  EXPECT_EQ(ResolveLink("http://a.example:8080", "x.html"), "http://a.example:8080/x.html");
  EXPECT_EQ(ResolveLink("not a url", "x.html"), "");
  EXPECT_EQ(ResolveLink("http://a.example/\xD6\xD0/p%20q.html", "../r.html"), "http://a.example/r.html");
  EXPECT_EQ(ResolveLink("http://a.example/\xD6\xD0/p%20q.html", "r.html"), "http://a.example/\xD6\xD0/r.html");
}

TEST(SiteUrl, SameSiteComparesHostAndPort) {
  const SiteUrlParts site = *ParseSiteAddress("https://Shop.A.example/");
  const std::pair<const char*, bool> cases[] = {
      {"https://shop.a.example/x", true},
      {"https://SHOP.A.EXAMPLE:443/x", true},
      {"http://shop.a.example:443/x", true},
      {"http://shop.a.example/x", false},  // port 80
      {"https://shop.a.example:8443/x", false},
      {"https://other.example/?u=shop.a.example", false},  // the host in the query
      {"https://shop.a.example.evil.example/", false},
      // User information makes a URL no page of the site.
      {"https://user:pw@shop.a.example/x", false},
      {"https://@shop.a.example/x", false},
      {"https://evil.example\\@shop.a.example/x", false},  // host evil.example
  };
  for (const auto& [url, same] : cases) {
    const auto parts = ParseAbsoluteUrl(url);
    ASSERT_TRUE(parts) << url;
    EXPECT_EQ(SameSite(*parts, site), same) << url;
  }
}

// Every source of URLs goes through one gate: what comes out is clean
// (nothing a line-based file or a second parser could read otherwise) and
// of the site, or nothing.
TEST(SiteUrl, TheGateCleansEveryUrlAlikeAndKeepsOnlyTheSite) {
  const SiteUrlParts site{"http", "a.example", 80};
  const std::string base = "http://a.example/dir/page.html";
  const std::pair<const char*, const char*> cases[] = {
      {"http://a.example/x", "http://a.example/x"},
      {"/x?q=1#frag", "http://a.example/x?q=1"},
      {"x.html", "http://a.example/dir/x.html"},
      {"http://a.example/s>http://a.example/victim<", "http://a.example/s%3Ehttp://a.example/victim%3C"},
      {"http://a.example/a\"b c`{|}^", "http://a.example/a%22b%20c%60%7B%7C%7D%5E"},
      {"http://a.example/a\r\n\tb", "http://a.example/ab"},
      {"http://a.example/a\x01" "b", "http://a.example/a%01b"},
      {"http://a.example\\x\\y", "http://a.example/x/y"},
      {"http://a.example/?v=a&amp;b", "http://a.example/?v=a&amp;b"},  // no HTML to read here
      // Read as another host (or with user information) by some parser: not the site.
      {"http://a.example\\@evil.example/s1", "http://a.example/@evil.example/s1"},
      {"http://evil.example\\@a.example/x", ""},
      {"http://user:pw@a.example/x", ""},
      {"http://a.example.evil.example/", ""},
      {"https://a.example/x", ""},  // another port: another site
      {"javascript:alert(1)", ""},
      {"mailto:x@a.example", ""},
      {"ftp://a.example/x", ""},
      {"http:///x", ""},
      {"", ""},
  };
  for (const auto& [candidate, expected] : cases) {
    EXPECT_EQ(SiteUrlOf(site, base, candidate), expected) << candidate;
    // What passed once passes again unchanged.
    if (*expected) {
      EXPECT_EQ(SiteUrlOf(site, base, expected), expected) << candidate;
    }
  }
}

TEST(SiteUrl, ASiteMovesOnlyToItsOtherNameOrToHttps) {
  const SiteUrlParts plain{"http", "a.example", 80};
  const struct {
    const char* to;
    bool allowed;
  } cases[] = {
      {"http://www.a.example/", true},
      {"https://www.a.example/", true},
      {"https://A.EXAMPLE:8443/", true},  // another port of the same host
      {"http://shop.a.example/", false},  // another subdomain: no public-suffix list here
      {"http://b.example/", false},
      {"http://a.example.evil.example/", false},
      {"http://www.www.a.example/", false},
      {"http://user@www.a.example/", false},
  };
  for (const auto& c : cases) {
    const auto to = ParseAbsoluteUrl(c.to);
    ASSERT_TRUE(to) << c.to;
    EXPECT_EQ(MayMoveSiteTo(plain, *to), c.allowed) << c.to;
  }
  // From www. to the bare name too; never from https down to http.
  EXPECT_TRUE(MayMoveSiteTo({"https", "www.a.example", 443}, *ParseAbsoluteUrl("https://a.example/")));
  EXPECT_FALSE(MayMoveSiteTo({"https", "a.example", 443}, *ParseAbsoluteUrl("http://a.example/")));
}

TEST(SiteUrl, AnAddressTakesAnotherOriginKeepingItsForm) {
  const SiteUrlParts secure{"https", "www.a.example", 443};
  const SiteUrlParts otherPort{"http", "a.example", 8080};
  const struct {
    const char* address;
    const SiteUrlParts& origin;
    const char* expected;
  } cases[] = {
      {"http://a.example/", secure, "https://www.a.example/"},
      {"http://a.example", secure, "https://www.a.example"},
      {" a.example/shop/ ", secure, "https://www.a.example/shop/"},
      {"a.example", otherPort, "a.example:8080"},
      {"http://a.example/?x=1", otherPort, "http://a.example:8080/?x=1"},
  };
  for (const auto& c : cases) EXPECT_EQ(WithOrigin(c.address, c.origin), c.expected) << c.address;
  EXPECT_EQ(OriginText({"https", "h.example", 8443}), "https://h.example:8443");
}

TEST(SiteUrl, ExcludedSchemesAreLinkPrefixesOnly) {
  const std::pair<const char*, bool> cases[] = {
      {"javascript:void(0)", true},
      {"  JavaScript:go()", true},
      {"tel:123", true},
      {"mailto:shop.a.example@x", true},
      {"https://shop.a.example/hotel.html", false},
      {"/mailto/page.html", false},
      {"/javascript.html", false},
  };
  for (const auto& [link, excluded] : cases) EXPECT_EQ(HasExcludedScheme(link), excluded) << link;
}

}  // namespace
}  // namespace qc

namespace qc {
namespace {

// The gate's shortcut for URLs already in its plain form must agree with
// the parser on every URL: generated ones mixing plain pieces with the
// ones the parser changes (dot segments, escapes, blanks, fragments, case,
// explicit ports, GBK bytes).
TEST(SiteUrl, TheShortcutForPlainUrlsAgreesWithTheParser) {
  const SiteUrlParts sites[] = {
      {"http", "shop.a.example", 80}, {"http", "127.0.0.1", 8080}, {"https", "a.example", 443}, {"http", "Up.example", 80}};
  const char* origins[] = {"http://shop.a.example", "http://SHOP.a.example", "http://shop.a.example:80",
                           "http://127.0.0.1:8080", "http://127.0.0.1",     "https://a.example",
                           "HTTPS://a.example",     "https://a.example:443", "http://Up.example",
                           "http://u@shop.a.example", ""};
  const char* pieces[] = {"/", "a", "b.html", ".", "..", "?", "=", "&", "&amp;", "#", "%41", "%2e", " ", "\t", "\\",
                          "'", "*", "$", "(", ")", "~", ":", "@", "!", ",", ";", "+", "\"", "<", "|", "^", "`",
                          "{", "\xd6\xd0", "_", "-", "//"};
  std::mt19937 random(2026);
  std::size_t plain = 0;
  std::size_t total = 0;
  for (const SiteUrlParts& site : sites) {
    for (int n = 0; n < 6000; ++n) {
      std::string url = random() % 2 == 0 ? OriginText(site) : origins[random() % std::size(origins)];
      if (random() % 4 != 0) url += '/';
      const int count = static_cast<int>(random() % 7);
      for (int i = 0; i < count; ++i) {
        // Plain pieces most of the time, so the shortcut is taken often.
        const std::size_t pick = random() % 3 == 0 ? random() % std::size(pieces) : random() % 3;
        url += pieces[pick];
      }
      const std::string base = random() % 8 == 0 ? "http://bad base/" : OriginText(site) + "/";
      const Text expected = detail::SiteUrlOfByParser(site, base, url);
      ASSERT_EQ(SiteUrlOf(site, base, url), expected) << url << " on " << base;
      if (IsPlainSiteUrl(site, url)) {
        ++plain;
        if (base != "http://bad base/") {
          ASSERT_EQ(expected, url);
        }
      }
      ++total;
    }
  }
  EXPECT_GT(plain, total / 10);
}

// The same for links read on a page: links from the root and absolute
// links on plain pages take the shortcut; hosts the parser rewrites (short
// or hexadecimal IPv4 forms, upper case, empty labels) and the pieces
// above must still come out as the parser gives them.
TEST(SiteUrl, TheShortcutForPlainLinksAgreesWithTheParser) {
  const char* origins[] = {"http://a.example", "https://a.example", "http://127.0.0.1:8080", "http://127.1",
                           "http://0x7f.0.0.1", "http://1.2.3.4", "http://01.2.3.4", "http://1.2.3.256",
                           "http://1e3.example", "http://A.example", "http://a..example", "http://a.example.",
                           "http://a.example:80", "https://a.example:443", "http://a.example:0800",
                           "http://u@a.example", "http://a.example:8080@b.example", "ftp://a.example", ""};
  const char* pieces[] = {"/", "a", "b.html", ".", "..", "?", "=", "&", "#", "%41", " ", "\\", "'", "*", "~", ":",
                          "@", "!", ";", "\"", "<", "{", "\xd6\xd0", "_", "-", "//"};
  std::mt19937 random(1213);
  const auto make = [&](bool withOrigin) {
    std::string url = withOrigin ? origins[random() % std::size(origins)] : "";
    const int count = static_cast<int>(random() % 7);
    for (int i = 0; i < count; ++i) {
      const std::size_t pick = random() % 3 == 0 ? random() % std::size(pieces) : random() % 3;
      url += pieces[pick];
    }
    return url;
  };
  for (int n = 0; n < 30000; ++n) {
    const std::string base = make(random() % 10 != 0);
    const std::string link = make(random() % 3 == 0);
    // As ResolveLink reads the link before either way: blanks around it
    // dropped, "&amp;" as "&".
    std::string read(TrimWhitespace(link));
    for (std::size_t at = 0; (at = read.find("&amp;", at)) != std::string::npos; ++at) read.replace(at, 5, "&");
    ASSERT_EQ(ResolveLink(base, link), detail::ResolveLinkByParser(base, read)) << link << " on " << base;
  }
  EXPECT_EQ(ResolveLink("http://127.0.0.1:8080/a/b.html", "/c.html?x=1"), "http://127.0.0.1:8080/c.html?x=1");
  // Links relative to the page's folder, as documentation sites write them.
  struct Relative {
    const char* base;
    const char* link;
    const char* expected;
  };
  const Relative relative[] = {
      {"http://a.example/docs/s1/p1.html", "../../gbk/s3/p7.html", "http://a.example/gbk/s3/p7.html"},
      {"http://a.example/docs/p1.html?x=1", "p2.html?y=2", "http://a.example/docs/p2.html?y=2"},
      {"http://a.example/a/b", "./c/../../../d", "http://a.example/d"},
      {"https://a.example:8443/a/", "..", "https://a.example:8443/"},
  };
  for (const Relative& c : relative) {
    EXPECT_EQ(ResolveLink(c.base, c.link), c.expected) << c.link;
    EXPECT_EQ(detail::ResolveLinkByParser(c.base, c.link), c.expected) << c.link;
  }
}

}  // namespace
}  // namespace qc
