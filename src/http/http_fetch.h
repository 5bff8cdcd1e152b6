// One complete HTTP exchange in one call. Nothing is kept between calls.
//
// Kept for a caller that needs cookie text in and out, a proxy or
// credentials in one call (a push through a company proxy, a site behind a
// login); the program's own requests use HttpCall (http_call.h).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "base/encoding.h"
#include "http/request_object.h"

namespace qc {

// The browser HttpFetch's requests name, and the language they ask for.
inline constexpr std::string_view kFetchUserAgent = "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";
inline constexpr std::string_view kFetchAcceptLanguage = "zh-cn";

// Methods by the numbers callers know them by; another number reads as GET.
enum class HttpMethod : int { Get = 0, Post = 1, Head = 2, Put = 3, Options = 4, Delete = 5, Trace = 6, Connect = 7 };

// Every member after `url` may be left out (std::nullopt / null) and then
// takes the default noted beside it; a member given as zero or empty is
// told apart from one left out.
struct HttpFetchOptions {
  Text url;
  std::optional<HttpMethod> method;   // GET
  std::optional<Text> body;           // text body, sent as UTF-8
  std::optional<Text> cookies;        // cookie text to send; left out: no Cookie header
  std::optional<Text> headers;        // "Name: value" lines joined by "\r\n"
  std::optional<bool> noRedirect;     // false
  std::optional<Bytes> bodyBytes;     // sent instead of `body` when not empty
  std::optional<Text> proxy;          // "host:port"; empty: no proxy
  std::optional<int> timeoutSeconds;  // 15 s; -1 keeps the object's own time-outs
  std::optional<Text> proxyUser;
  std::optional<Text> proxyPassword;
  std::optional<CredentialsFor> credentialsFor;  // Proxy (plus Proxy-Authorization)
  std::shared_ptr<RequestObject> requestObject;  // null: a new one for this call
  std::optional<bool> mergeCookies;          // true
  std::optional<bool> addDefaultHeaders;     // true
  std::optional<bool> normalizeHeaderNames;  // true
  std::optional<bool> verifyCertificates;    // false: certificate errors are ignored
  std::optional<int> deadlineMs;             // the whole exchange; left out: the request object's default
  // For replies without a length: answers true once the body seen so far
  // (fed piece by piece) is whole; the exchange ends there.
  std::function<bool(std::string_view piece)> bodyComplete;
};

struct HttpFetchResult {
  Bytes body;                  // empty when there is none or no reply came
  std::optional<Text> cookies; // the caller's cookie text after the call (absent when not given)
  Text responseCookies;        // "name=value" pairs the server set, joined by "; "
  Text responseHeaders;        // the raw response header text
  int status = 0;              // 0 when no reply came
  Text error;                  // why no reply came (status 0); never the URL
};

HttpFetchResult HttpFetch(const HttpFetchOptions& options);

// The steps of HttpFetch that do not touch the network, for its callers'
// tests and its own.
Text NormalizeHeaderNames(std::string_view headerText);
Text AddDefaultHeaders(std::string_view headerText, std::string_view url, HttpMethod method);
Text CollectResponseCookies(std::string_view responseHeaders);

}  // namespace qc
