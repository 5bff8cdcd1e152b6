/*
 * Runs one synchronous HTTP fetch from an options record. OpenRequest applies the time-outs,
 * deadline, proxy, method, redirect and certificate settings. SetRequestHeaders then sets the
 * Cookie header and the header lines, after which the body is sent and the reply read into an
 * HttpFetchResult. The header text passes through AddDefaultHeaders and NormalizeHeaderNames
 * unless the options turn them off. The reply's Set-Cookie lines are gathered by
 * CollectResponseCookies and, by default, merged with the caller's cookies.
 */
#include "http/http_fetch.h"

#include <array>
#include <climits>
#include <utility>

#include "http/cookie_text.h"
#include "base/bytes.h"
#include "base/text_search.h"
#include "base/url_codec.h"

namespace qc {
namespace {


// Indexed by HttpMethod's value, so its order must match the enum; HttpFetch turns a value past
// the end into GET.
constexpr std::array<std::string_view, 8> kMethodNames = {"GET",     "POST",   "HEAD",  "PUT",
                                                          "OPTIONS", "DELETE", "TRACE", "CONNECT"};
constexpr int kDefaultTimeoutMs = 15000;

// Name and value of a header line, both trimmed; a line without ":" gives
// two empty texts.
std::pair<std::string_view, std::string_view> NameAndValue(std::string_view line) {
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return {};
  return {TrimSpaces(line.substr(0, colon)), TrimSpaces(line.substr(colon + 1))};
}

// Each search resumes at the erased position, so the text before it is not searched again.
void RemoveEveryIgnoringCase(Text& text, std::string_view what) {
  for (std::size_t at = FindText(text, what, 0, true); at != std::string_view::npos;
       at = FindText(text, what, at, true)) {
    text.erase(at, what.size());
  }
}

// Splits at "-" keeping every piece, empty ones included.
std::vector<std::string_view> NamePieces(std::string_view name) {
  std::vector<std::string_view> pieces;
  std::size_t from = 0;
  for (std::size_t dash = name.find('-'); dash != std::string_view::npos; dash = name.find('-', from)) {
    pieces.push_back(name.substr(from, dash - from));
    from = dash + 1;
  }
  pieces.push_back(name.substr(from));
  return pieces;
}

Text CapitaliseFirst(std::string_view piece) {
  Text out(piece);
  if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
  return out;
}

// Converts seconds to milliseconds, so 3 gives 3000. Zero or less gives the 15-second default, and
// values that would overflow are capped at INT_MAX.
int TimeoutMs(int seconds) {
  if (seconds < 1) return kDefaultTimeoutMs;
  return seconds > INT_MAX / 1000 ? INT_MAX : seconds * 1000;
}

}  // namespace

// Each default is appended after a CRLF when its name and colon appear nowhere in the text, found
// by a substring search in any case. The Referer gets the URL. An empty input therefore starts
// with CRLF, and later splitting skips that empty line.
Text AddDefaultHeaders(std::string_view headerText, std::string_view url, HttpMethod method) {
  Text text(headerText);
  if (!ContainsText(text, "Accept:", true)) text += "\r\nAccept: */*";
  if (!ContainsText(text, "Referer:", true)) text += "\r\nReferer: " + Text(url);
  if (!ContainsText(text, "Accept-Language:", true)) text += "\r\nAccept-Language: " + Text(kFetchAcceptLanguage);
  if (!ContainsText(text, "User-Agent:", true)) text += "\r\nUser-Agent: " + Text(kFetchUserAgent);
  if (method == HttpMethod::Post && !ContainsText(text, "Content-Type:", true)) {
    text += "\r\nContent-Type: application/x-www-form-urlencoded";
  }
  return text;
}

// Raises the first letter of each dash-separated piece of a line's name, so "content-type: x"
// becomes "Content-Type: x"; other letters stay, so "USER-agent" gives "USER-Agent". Lines without
// a colon are dropped, and the rest are joined by CRLF with none at the end.
Text NormalizeHeaderNames(std::string_view headerText) {
  Text out;
  bool first = true;
  for (auto line : SplitDroppingEmptyLast(headerText, "\r\n")) {
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    Text name;
    bool firstPiece = true;
    for (auto piece : NamePieces(line.substr(0, colon))) {
      if (!firstPiece) name += '-';
      name += CapitaliseFirst(piece);
      firstPiece = false;
    }
    if (!first) out += "\r\n";
    out += name;
    out += line.substr(colon);
    first = false;
  }
  return out;
}

// A line counts only when its name before ": " is "Set-Cookie" in exactly that case. It gives the
// text between "Set-Cookie:" and the first ";", or the whole value when there is no ";", so
// "Set-Cookie: a=1; Path=/" gives "a=1". The entries are joined by "; ", and the last separator is
// cut off.
Text CollectResponseCookies(std::string_view responseHeaders) {
  Text cookies;
  for (auto line : SplitDroppingEmptyLast(responseHeaders, "\r\n")) {
    if (TextBefore(line, ": ") != "Set-Cookie") continue;
    Text entry;
    if (line.find(';') == std::string_view::npos) {
      entry = Text(line);
      RemoveEveryIgnoringCase(entry, "Set-Cookie:");
      entry = Text(TrimSpaces(entry));
    } else {
      entry = Text(TrimSpaces(TextBetween(line, "Set-Cookie:", ";")));
    }
    cookies += entry;
    cookies += "; ";
  }
  if (cookies.size() >= 2) cookies.resize(cookies.size() - 2);
  return cookies;
}

namespace {

// Time-outs, deadline, proxy, method and address, redirects, certificates.
void OpenRequest(RequestObject& request, const HttpFetchOptions& options, HttpMethod method) {
  // -1 leaves the request object's time-outs alone; any other value, including none, sets all four
  // to the same value.
  const int timeoutSeconds = options.timeoutSeconds.value_or(0);
  if (timeoutSeconds != -1) {
    const int ms = TimeoutMs(timeoutSeconds);
    request.SetTimeouts(ms, ms, ms, ms);
  }
  if (options.deadlineMs) request.SetDeadline(*options.deadlineMs);
  if (options.bodyComplete) request.SetBodyCompleteTest(options.bodyComplete);
  const Text proxy = options.proxy.value_or(Text());
  if (!proxy.empty()) request.SetProxy(ProxySetting::Named, proxy, "");
  request.Open(kMethodNames[static_cast<std::size_t>(method)], options.url, false);
  if (options.noRedirect.value_or(false)) request.SetOption(RequestOption::EnableRedirects, 0LL);
  // Certificates are checked only when verifyCertificates is true; otherwise their errors are
  // ignored.
  request.SetOption(RequestOption::SslErrorIgnoreFlags, options.verifyCertificates.value_or(false) ? 0LL : kIgnoreCertErrors);

  const Text proxyUser = options.proxyUser.value_or(Text());
  const Text proxyPassword = options.proxyPassword.value_or(Text());
  // Credentials are set only when there is both a proxy and a proxy user. For the proxy, a Basic
  // Proxy-Authorization header is also set from "user:password" in Base64.
  if (!proxy.empty() && !proxyUser.empty()) {
    const CredentialsFor credentialsFor = options.credentialsFor.value_or(CredentialsFor::Proxy);
    request.SetCredentials(proxyUser, proxyPassword, credentialsFor);
    if (credentialsFor == CredentialsFor::Proxy) {
      request.SetRequestHeader("Proxy-Authorization", "Basic " + Base64Encode(proxyUser + ":" + proxyPassword));
    }
  }
}

// The cookies, then the header lines (the defaults added and the names
// normalised unless the options say otherwise).
void SetRequestHeaders(RequestObject& request, const HttpFetchOptions& options, HttpMethod method,
                       std::optional<Text>& cookieText) {
  Text headerText = options.headers.value_or(Text());
  if (options.addDefaultHeaders.value_or(true)) headerText = AddDefaultHeaders(headerText, options.url, method);
  if (options.normalizeHeaderNames.value_or(true)) headerText = NormalizeHeaderNames(headerText);

  // A "Cookie:" prefix in any case is stripped in place, so the edited text is what result.cookies
  // holds. An empty text still sets the Cookie header.
  if (cookieText) {
    Text& cookies = *cookieText;
    if (!cookies.empty() && ContainsText(cookies, "Cookie:", true)) RemoveEveryIgnoringCase(cookies, "Cookie:");
    request.SetRequestHeader("Cookie", cookies);
  }

  // A single line without CRLF is set directly. With several lines, empty and nameless ones are
  // skipped, and "Connection: keep-alive" is not passed on.
  if (headerText.find("\r\n") == Text::npos) {
    const auto [name, value] = NameAndValue(headerText);
    if (!name.empty()) request.SetRequestHeader(name, value);
    return;
  }
  for (auto line : SplitDroppingEmptyLast(headerText, "\r\n")) {
    if (line.empty()) continue;
    const auto [name, value] = NameAndValue(line);
    if (name.empty() || (name == "Connection" && value == "keep-alive")) continue;
    request.SetRequestHeader(name, value);
  }
}

}  // namespace

HttpFetchResult HttpFetch(const HttpFetchOptions& options) {
  HttpFetchResult result;
  result.cookies = options.cookies;
  HttpMethod method = options.method.value_or(HttpMethod::Get);
  // An out-of-range method would index past kMethodNames, so it becomes GET.
  if (static_cast<std::size_t>(method) >= kMethodNames.size()) method = HttpMethod::Get;

  std::shared_ptr<RequestObject> request = options.requestObject ? options.requestObject : CreateRequestObject();
  // Without a request object the result holds only the caller's cookies.
  if (!request) return result;
  OpenRequest(*request, options, method);
  SetRequestHeaders(*request, options, method, result.cookies);

  const Bytes bodyBytes = options.bodyBytes.value_or(Bytes());
  // Bytes come first; an empty bytes body falls back to the text body, which may be empty too.
  if (!bodyBytes.empty()) {
    request->SendBytes(bodyBytes);
  } else {
    request->SendText(options.body.value_or(Text()));
  }

  result.body = request->ResponseBody();
  result.responseHeaders = request->GetAllResponseHeaders();
  result.status = request->Status();
  // Status 0 means no reply head came, and only then is the error text copied.
  if (result.status == 0) result.error = request->LastError();
  (void)request->StatusText();
  result.responseCookies = CollectResponseCookies(result.responseHeaders);

  // MergeCookieText also writes the merged text back into result.cookies, so both fields end up
  // holding it.
  if (options.mergeCookies.value_or(true) && result.cookies) {
    result.responseCookies = MergeCookieText(*result.cookies, result.responseCookies);
  }
  return result;
}

}  // namespace qc
