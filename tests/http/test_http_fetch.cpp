// HttpFetch against the recording request object: the calls it makes, in
// order, and what it hands back.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "http/http_fetch.h"
#include "support/http_recording_request.h"

namespace qc {
namespace {

using test::RecordingRequest;
using Lines = std::vector<std::string>;

// The Referer default repeats the fetch URL, so every expected header list below is built from
// this constant.
constexpr const char* kUrl = "http://push.example/urls?site=a&token=t";
// The User-Agent default in the "Name: value" form that HeadersSet() returns; the SetRequestHeader
// log records the same text as two arguments.
constexpr const char* kUserAgent = "User-Agent: Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";

// Keeps the recording request beside the result, so a test can check both the calls HttpFetch made
// and what it returned.
struct Fetched {
  // Each Fetched gets a fresh recording request, so one Fetch call never sees another's call log
  // or leftover replies.
  std::shared_ptr<RecordingRequest> request = std::make_shared<RecordingRequest>();
  HttpFetchResult result;
};

// Runs HttpFetch with `options` (its url defaults to kUrl) over a fresh
// recording request that answers with `replies`.
Fetched Fetch(HttpFetchOptions& options, std::vector<RecordingRequest::Reply> replies = {{}}) {
  Fetched fetched;
  // Replies are queued in order. The default {{}} queues one value-initialised reply, while an
  // explicit {} queues none, which NoReplyGivesEmptyResults relies on.
  for (auto& reply : replies) fetched.request->replies.push_back(reply);
  // options is changed in place: a reused options object keeps the kUrl filled in on its first
  // use, and requestObject is replaced on each call.
  options.requestObject = fetched.request;
  if (options.url.empty()) options.url = kUrl;
  fetched.result = HttpFetch(options);
  return fetched;
}

// The full log for a POST runs as follows: SetTimeouts comes before Open, the option call comes
// after it, then the four default headers, then Content-Type because of POST, and the body goes
// out last through SendText.
TEST(HttpFetch, PushRequestCallsInOrder) {
  HttpFetchOptions options;
  options.method = HttpMethod::Post;
  options.body.emplace("http://a.example/1.html");
  auto fetched = Fetch(options, {{200, "OK", "Content-Type: application/json\r\n", R"({"success":1})"}});
  EXPECT_EQ(fetched.request->calls,
            (Lines{"SetTimeouts(15000, 15000, 15000, 15000)", std::string("Open(POST, ") + kUrl + ", false)",
                   "SetOption(4, 13056)", "SetRequestHeader(Accept, */*)",
                   std::string("SetRequestHeader(Referer, ") + kUrl + ")", "SetRequestHeader(Accept-Language, zh-cn)",
                   "SetRequestHeader(User-Agent, Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1))",
                   "SetRequestHeader(Content-Type, application/x-www-form-urlencoded)",
                   "SendText(http://a.example/1.html)"}));
  EXPECT_EQ(fetched.result.body, R"({"success":1})");
  EXPECT_EQ(fetched.result.status, 200);
  EXPECT_EQ(fetched.result.responseHeaders, "Content-Type: application/json\r\n");
  // No caller cookies were given, so the returned cookies stay unset.
  EXPECT_FALSE(fetched.result.cookies.has_value());
}

TEST(HttpFetch, MethodNumbersAndDefaultHeaders) {
  struct Case {
    int method;
    const char* name;
    bool contentType;
  };
  // Each case gives a raw method number, the verb Open should receive, and whether the form
  // Content-Type is expected; 9 and -1 lie outside the listed verbs and come out as GET.
  const Case cases[] = {{0, "GET", false}, {1, "POST", true},   {2, "HEAD", false},   {3, "PUT", false},
                        {4, "OPTIONS", false}, {5, "DELETE", false}, {6, "TRACE", false}, {7, "CONNECT", false},
                        {9, "GET", false}, {-1, "GET", false}};
  for (const auto& c : cases) {
    HttpFetchOptions options;
    options.method = static_cast<HttpMethod>(c.method);
    auto fetched = Fetch(options);
    EXPECT_EQ(fetched.request->CallsNamed("Open"), Lines{std::string("Open(") + c.name + ", " + kUrl + ", false)"})
        << c.method;
    Lines expected = {"Accept: */*", std::string("Referer: ") + kUrl, "Accept-Language: zh-cn", kUserAgent};
    if (c.contentType) expected.push_back("Content-Type: application/x-www-form-urlencoded");
    EXPECT_EQ(fetched.request->HeadersSet(), expected) << c.method;
  }
}

// The caller's lines are sent first, with their names normalised, and the defaults follow. A
// default is left out when its marker turns up in the caller's text, even inside a longer name
// (x-accept), yet accept-language does not suppress Accept. Of the three Connection lines, only
// the last two are sent.
TEST(HttpFetch, HeaderTextAgainstDefaults) {
  struct Case {
    const char* headers;
    Lines sent;
  };
  const Case cases[] = {
      // The marker is found inside another name, so no Accept is added.
      {"x-accept: text/html",
       {"X-Accept: text/html", std::string("Referer: ") + kUrl, "Accept-Language: zh-cn", kUserAgent}},
      {"accept-language: en", {"Accept-Language: en", "Accept: */*", std::string("Referer: ") + kUrl, kUserAgent}},
      {"Connection: keep-alive\r\nConnection: close\r\nconnection: Keep-Alive",
       {"Connection: close", "Connection: Keep-Alive", "Accept: */*", std::string("Referer: ") + kUrl,
        "Accept-Language: zh-cn", kUserAgent}},
      // Lines without a colon and empty lines are dropped; names and values are trimmed.
      {"garbage line\r\n\r\n  X-A :  1  \r\n:novalue",
       {"X-A: 1", "Accept: */*", std::string("Referer: ") + kUrl, "Accept-Language: zh-cn", kUserAgent}},
  };
  for (const auto& c : cases) {
    HttpFetchOptions options;
    options.headers = c.headers;
    EXPECT_EQ(Fetch(options).request->HeadersSet(), c.sent) << c.headers;
  }
}

// The same options object runs through each step, so turning normalisation off still has the
// defaults turned off.
TEST(HttpFetch, DefaultsAndNormalisationCanBeTurnedOff) {
  HttpFetchOptions options;
  options.headers = "x-test: 1";
  options.addDefaultHeaders = false;
  EXPECT_EQ(Fetch(options).request->HeadersSet(), Lines{"X-Test: 1"});

  options.normalizeHeaderNames = false;
  EXPECT_EQ(Fetch(options).request->HeadersSet(), Lines{"x-test: 1"});

  // With the defaults off, text holding no valid line, or no text at all, sets no header.
  options.headers = "no colon here";
  EXPECT_TRUE(Fetch(options).request->HeadersSet().empty());
  options.headers = "";
  EXPECT_TRUE(Fetch(options).request->HeadersSet().empty());
}

// Only the part before each line's first colon changes: the first letter and every letter after a
// hyphen is upper-cased, and the rest is untouched (FOO stays). Other bytes pass through, a
// leading space blocks the change, lines without a colon and empty lines are removed, and the
// trailing CRLF goes with them.
TEST(NormalizeHeaderNames, CapitalisesEachWord) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"content-type: a", "Content-Type: a"},
      {"x-FOO-bar: b", "X-FOO-Bar: b"},
      {"accept:c", "Accept:c"},
      {"a--b-: x", "A--B-: x"},
      {"\xC4\xE3-x: gbk", "\xC4\xE3-X: gbk"},
      {"one: 1\r\nno colon\r\n\r\ntwo: 2\r\n", "One: 1\r\nTwo: 2"},
      {" lead: v", " lead: v"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(NormalizeHeaderNames(c.in), c.out) << c.in;
}

TEST(HttpFetch, TimeoutsRedirectsAndCertificates) {
  struct Case {
    std::optional<int> seconds;
    Lines timeouts;
  };
  // Seconds become milliseconds for all four time-outs. Zero, other negatives and an unset value
  // give the 15000 default, and -1 makes no SetTimeouts call. For 5000000 s, 5000000 × 1000 = 5e9
  // exceeds the int range, so the value clamps to 2147483647.
  const Case cases[] = {{20, {"SetTimeouts(20000, 20000, 20000, 20000)"}},
                        {0, {"SetTimeouts(15000, 15000, 15000, 15000)"}},
                        {-5, {"SetTimeouts(15000, 15000, 15000, 15000)"}},
                        {std::nullopt, {"SetTimeouts(15000, 15000, 15000, 15000)"}},
                        {-1, {}},
                        {5000000, {"SetTimeouts(2147483647, 2147483647, 2147483647, 2147483647)"}}};
  for (const auto& c : cases) {
    HttpFetchOptions options;
    options.timeoutSeconds = c.seconds;
    EXPECT_EQ(Fetch(options).request->CallsNamed("SetTimeouts"), c.timeouts) << c.seconds.value_or(-99);
  }

  HttpFetchOptions options;
  options.noRedirect = true;
  // noRedirect adds SetOption(6, 0) ahead of the usual SetOption(4, 13056).
  EXPECT_EQ(Fetch(options).request->CallsNamed("SetOption"), (Lines{"SetOption(6, 0)", "SetOption(4, 13056)"}));
  options.noRedirect = false;
  // With noRedirect back off, certificate checking changes option 4's value from 13056 to 0 and
  // leaves a single option call.
  options.verifyCertificates = true;
  EXPECT_EQ(Fetch(options).request->CallsNamed("SetOption"), Lines{"SetOption(4, 0)"});
}

TEST(HttpFetch, ProxyAndCredentials) {
  HttpFetchOptions options;
  options.proxy = "127.0.0.1:3128";
  options.proxyUser = "user";
  options.proxyPassword = "pass";
  options.addDefaultHeaders = false;
  // For the proxy, the credentials go both to SetCredentials with flag 1 and into a Basic
  // Proxy-Authorization header; defaults are off, so that header is the only one.
  auto fetched = Fetch(options);
  EXPECT_EQ(fetched.request->CallsNamed("SetProxy"), Lines{"SetProxy(2, 127.0.0.1:3128, )"});
  EXPECT_EQ(fetched.request->CallsNamed("SetCredentials"), Lines{"SetCredentials(user, pass, 1)"});
  EXPECT_EQ(fetched.request->HeadersSet(), Lines{"Proxy-Authorization: Basic dXNlcjpwYXNz"});

  // Aimed at the server, the credentials use flag 0 and add no header.
  options.credentialsFor = CredentialsFor::Server;
  fetched = Fetch(options);
  EXPECT_EQ(fetched.request->CallsNamed("SetCredentials"), Lines{"SetCredentials(user, pass, 0)"});
  EXPECT_TRUE(fetched.request->HeadersSet().empty());

  // An empty user means no SetCredentials call, even with a password set.
  options.proxyUser = "";
  options.credentialsFor.reset();
  fetched = Fetch(options);
  EXPECT_TRUE(fetched.request->CallsNamed("SetCredentials").empty());
  EXPECT_TRUE(fetched.request->HeadersSet().empty());

  // Without a proxy, neither SetProxy nor SetCredentials is called, even though a user is set.
  options.proxy.reset();
  options.proxyUser = "user";
  fetched = Fetch(options);
  EXPECT_TRUE(fetched.request->CallsNamed("SetProxy").empty());
  EXPECT_TRUE(fetched.request->CallsNamed("SetCredentials").empty());
}

TEST(HttpFetch, Bodies) {
  HttpFetchOptions options;
  options.body = "text";
  // Non-empty bodyBytes win over the text body; the length-14 expectation keeps the embedded zero
  // byte inside the string.
  options.bodyBytes = Bytes("b\0y", 3);
  EXPECT_EQ(Fetch(options).request->CallsNamed("SendBytes"), Lines{std::string("SendBytes(b\0y)", 14)});
  // Empty bytes fall back to the text body, and with no body at all SendText gets an empty
  // argument.
  options.bodyBytes = Bytes();
  EXPECT_EQ(Fetch(options).request->CallsNamed("SendText"), Lines{"SendText(text)"});
  options.body.reset();
  EXPECT_EQ(Fetch(options).request->CallsNamed("SendText"), Lines{"SendText()"});
}

TEST(HttpFetch, ResponseCookies) {
  const RecordingRequest::Reply reply{200, "OK", "Set-Cookie: a=1; path=/\r\nSet-Cookie: b=2\r\nX: y\r\n", ""};
  HttpFetchOptions options;
  auto fetched = Fetch(options, {reply});
  // Each Set-Cookie value is cut at its first ';' and the pieces are joined with "; "; other
  // header lines are ignored.
  EXPECT_EQ(fetched.result.responseCookies, "a=1; b=2");
  EXPECT_TRUE(fetched.request->CallsNamed("SetRequestHeader(Cookie").empty());

  // Only a line whose name is exactly "Set-Cookie" counts.
  fetched = Fetch(options, {{200, "OK", "set-cookie: a=1\r\nSet-Cookie:b=2\r\nSet-Cookie: c=3\r\n", ""}});
  // Both the lower-case name and the line with no space after the colon are skipped.
  EXPECT_EQ(fetched.result.responseCookies, "c=3");
}

TEST(HttpFetch, CallerCookiesInAndOut) {
  struct Case {
    std::optional<std::string> cookies;
    std::optional<bool> merge;
    std::string responseHeaders;
    std::optional<std::string> cookieHeader;  // the Cookie header set, if any
    std::optional<std::string> cookiesAfter;
    std::string responseCookies;
  };
  // Fields in order: the caller's cookies, the merge switch, the reply headers, the Cookie value
  // sent, the cookies returned and the responseCookies. A "Cookie:" prefix is stripped
  // case-insensitively, which leaves a leading space. When merging, the reply's cookies come first
  // and replace the caller's of the same name: a=1; b=2 plus b=3, c=4 gives "b=3; c=4; a=1", and
  // a=deleted removes a. An empty string still sets an empty Cookie header.
  const Case cases[] = {
      {"Cookie: a=1", false, "", " a=1", " a=1", ""},
      {"a=1; b=2", std::nullopt, "Set-Cookie: b=3; path=/\r\nSet-Cookie: c=4; path=/\r\n", "a=1; b=2",
       "b=3; c=4; a=1", "b=3; c=4; a=1"},
      {"", std::nullopt, "Set-Cookie: s=1; path=/\r\n", "", "s=1", "s=1"},
      {"cookie: x=1; COOKIE:y=2", false, "", " x=1; y=2", " x=1; y=2", ""},
      {"a=1", std::nullopt, "Set-Cookie: a=deleted; path=/\r\n", "a=1", "", ""},
      {std::nullopt, std::nullopt, "Set-Cookie: s=1; path=/\r\n", std::nullopt, std::nullopt, "s=1"},
  };
  for (const auto& c : cases) {
    HttpFetchOptions options;
    options.cookies = c.cookies;
    options.mergeCookies = c.merge;
    options.addDefaultHeaders = false;
    auto fetched = Fetch(options, {{200, "OK", c.responseHeaders, ""}});
    Lines expectedHeaders;
    if (c.cookieHeader) expectedHeaders.push_back("Cookie: " + *c.cookieHeader);
    EXPECT_EQ(fetched.request->HeadersSet(), expectedHeaders) << c.cookies.value_or("(left out)");
    EXPECT_EQ(fetched.result.cookies, c.cookiesAfter) << c.cookies.value_or("(left out)");
    EXPECT_EQ(fetched.result.responseCookies, c.responseCookies) << c.cookies.value_or("(left out)");
  }
}

// With no reply, status is 0 and the body and headers are empty.
TEST(HttpFetch, NoReplyGivesEmptyResults) {
  HttpFetchOptions options;
  options.cookies = "a=1";
  auto fetched = Fetch(options, {});
  EXPECT_EQ(fetched.result.status, 0);
  EXPECT_TRUE(fetched.result.body.empty());
  EXPECT_TRUE(fetched.result.responseHeaders.empty());
  // The caller's cookies still merge with the (empty) response cookies.
  EXPECT_EQ(fetched.result.responseCookies, "a=1");
  EXPECT_EQ(fetched.result.cookies, "a=1");

  options.cookies.reset();
  fetched = Fetch(options, {});
  // Without caller cookies, responseCookies stays empty as well.
  EXPECT_TRUE(fetched.result.responseCookies.empty());
}

}  // namespace
}  // namespace qc
