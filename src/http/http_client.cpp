/*
 * Drives one request object through open, headers, send and reply reading, and keeps the client
 * state around it: the current URL, which default headers the caller has already set, and the
 * cookies in one of three modes. A send runs ApplyCookies and, with auto headers on,
 * ApplyDefaultHeaders, then hands the body to the request object. For synchronous requests in the
 * jar and store modes, AfterSend then takes the reply's cookies and, if redirects are on, follows
 * Location hops itself. OpenRequest comes before the header setters, because it clears the marks
 * they record. Each call to the request object is skipped when none is held.
 */
#include "http/http_client.h"

#include <cstdlib>
#include <utility>

#include "http/cookie_store.h"
#include "http/cookie_text.h"
#include "http/redirect_hops.h"
#include "base/bytes.h"
#include "base/text_search.h"

namespace qc {
namespace {


constexpr std::string_view kDefaultUserAgent = "Mozilla/5.0 (compatible; MSIE 10.0; Windows NT 6.2)";
constexpr std::string_view kDefaultAcceptLanguage = "zh-cn";
constexpr std::string_view kDefaultContentType = "application/x-www-form-urlencoded";

struct UrlParts {
  Text scheme;  // "http://" or "https://"
  Text host;
  int port = 80;
  std::size_t hostAt = 0;
  std::size_t pathAt = std::string_view::npos;  // npos: no "/" after the host
};

UrlParts SplitUrl(std::string_view url) {
  UrlParts parts;
  const bool https = StartsWithIgnoringAsciiCase(url, "https://");
  parts.scheme = https ? "https://" : "http://";
  if (https) {
    parts.hostAt = 8;
  } else if (StartsWithIgnoringAsciiCase(url, "http://")) {
    parts.hostAt = 7;
  }
  parts.pathAt = url.find('/', parts.hostAt);
  const std::string_view authority = url.substr(parts.hostAt, parts.pathAt == std::string_view::npos
                                                                  ? std::string_view::npos
                                                                  : parts.pathAt - parts.hostAt);
  const std::size_t colon = authority.find(':');
  if (colon == std::string_view::npos) {
    parts.host = Text(authority);
    parts.port = https ? 443 : 80;
    return parts;
  }
  parts.host = Text(authority.substr(0, colon));
  long port = 0;
  for (char c : authority.substr(colon + 1)) {
    if (c < '0' || c > '9') break;
    port = port * 10 + (c - '0');
    if (port > 65535) break;
  }
  // A port of 10 or less, including an empty one or one that starts with a non-digit (both read as
  // 0), becomes 80 even for https; a value over 65535 stops the loop and is kept as read so far.
  parts.port = port <= 10 ? 80 : static_cast<int>(port);
  return parts;
}

}  // namespace

// A null factory is replaced by one that calls CreateRequestObject. ResetSettings runs after
// Initialize because it writes the certificate option on the new object.
HttpClient::HttpClient(RequestObjectFactory factory) : factory_(std::move(factory)) {
  if (!factory_) factory_ = [] { return CreateRequestObject(); };
  Initialize();
  ResetSettings();
}

HttpClient::~HttpClient() { Finalize(); }

void HttpClient::Initialize() { request_ = factory_ ? factory_() : nullptr; }

void HttpClient::Finalize() { request_.reset(); }

// Only the certificate option is written to the request object; its redirect option is left as it
// is.
void HttpClient::ResetSettings() {
  autoHeaders_ = true;
  cookieMode_ = CookieMode::Header;
  followRedirects_ = true;
  if (request_) request_->SetOption(RequestOption::SslErrorIgnoreFlags, kIgnoreCertErrors);
  jar_ = Text(kEmptyJar);
}

// The new request object is in place before ResetSettings, so the certificate option lands on it.
// The URL and the header marks stay as they were.
void HttpClient::Reset() {
  Finalize();
  Initialize();
  ResetSettings();
}

void HttpClient::CollectJarCookies(bool skipBlankCookies) {
  CollectCookiesIntoJar(jar_, AllResponseHeaders(), skipBlankCookies);
}

void HttpClient::StoreSystemCookies(bool skipBlankCookies) {
  auto& store = CookieStore::Instance();
  for (const auto& entry : SetCookieEntries(AllResponseHeaders(), false)) {
    const std::size_t equals = entry.find('=');
    if (equals == Text::npos) continue;
    const Text name = entry.substr(0, equals);
    if (IsDeletedCookieEntry(entry)) {
      // A deleted marker takes the cookie out of the store.
      store.RemoveCookie(url_, name);
      continue;
    }
    // The value lies between the first "=" and the final ";": "sid=ab=c;" (size 9, "=" at 3) gives
    // 9-3-2 = 4 characters from index 4, "ab=c".
    const Text data = entry.substr(equals + 1, entry.size() - equals - 2);
    // With skipBlankCookies, a value that is empty or only spaces is not written, and the store
    // keeps what it held.
    if (skipBlankCookies && TrimSpacesStart(data).empty()) continue;
    store.SetCookie(url_, name, data);
  }
}

// Pieces are split at ";", have leading spaces trimmed, and are ignored when they lack "="; each
// goes to the store under url_, so this should follow OpenRequest.
void HttpClient::PutSystemCookies(std::string_view cookies) {
  if (cookies.empty()) return;
  auto& store = CookieStore::Instance();
  for (auto piece : SplitDroppingEmptyLast(cookies, ";")) {
    piece = TrimSpacesStart(piece);
    const std::size_t equals = piece.find('=');
    if (equals == std::string_view::npos) continue;
    store.SetCookie(url_, piece.substr(0, equals), piece.substr(equals + 1));
  }
}

// The Cookie header gets the jar without its "; " frame: jar "; a=1; b=2; " sends "a=1; b=2".
void HttpClient::SendJarCookies() {
  if (request_) request_->SetRequestHeader("Cookie", JarCookieText(jar_));
}

// When the store has nothing for the URL, no Cookie header is set at all.
void HttpClient::SendSystemCookies() {
  const Text cookies = CookieStore::Instance().GetCookies(url_);
  if (request_ && !cookies.empty()) request_->SetRequestHeader("Cookie", cookies);
}

// Each default goes on only when the caller has not set that header since OpenRequest.
// Content-Type is added for a POST or whenever a body is given, so SendText("x") on a GET still
// gets the form-encoded type.
void HttpClient::ApplyDefaultHeaders(bool hasBody) {
  if (!request_) return;
  if (!userAgentSet_) request_->SetRequestHeader("User-Agent", kDefaultUserAgent);
  if (!acceptLanguageSet_) request_->SetRequestHeader("Accept-Language", kDefaultAcceptLanguage);
  if (!contentTypeSet_ && (isPost_ || hasBody)) request_->SetRequestHeader("Content-Type", kDefaultContentType);
}

// In Header mode neither runs, and only a Cookie header the caller set goes out.
void HttpClient::ApplyCookies() {
  if (cookieMode_ == CookieMode::Jar) SendJarCookies();
  if (cookieMode_ == CookieMode::Store) SendSystemCookies();
}

// In Header mode the request object follows redirects itself (see SetCookieMode), so nothing is
// done here.
void HttpClient::AfterSend(bool skipBlankCookies) {
  if (async_ || cookieMode_ == CookieMode::Header) return;
  KeepResponseCookies(skipBlankCookies);
  if (followRedirects_) FollowRedirect(false);
}

void HttpClient::KeepResponseCookies(bool skipBlankCookies) {
  if (cookieMode_ == CookieMode::Jar) CollectJarCookies(skipBlankCookies);
  if (cookieMode_ == CookieMode::Store) StoreSystemCookies(skipBlankCookies);
}

// Each hop reopens the request, which replaces url_ and resets the header marks, so a relative
// Location on a later hop resolves against the latest URL.
void HttpClient::FollowRedirect(bool /*skipBlankCookies*/) {
  RedirectHops hops;
  // Any reply with a Location leads on, read as GetLocation reads it.
  hops.next = [this](std::string_view) { return GetLocation(true); };
  hops.send = [this](std::string_view location) {
    // Every hop is a GET without a body, with the cookies gathered so far;
    // its reply's cookies are gathered too (blank ones included).
    OpenRequest(location);
    // SendOnce rather than SendSequence, because AfterSend would start another redirect loop
    // inside this one.
    SendOnce(std::nullopt, false);
    KeepResponseCookies(false);
  };
  FollowRedirectHops(url_, hops);
}

std::shared_ptr<qc::RequestObject> HttpClient::RequestObject(std::shared_ptr<qc::RequestObject> replacement) {
  if (replacement) request_ = std::move(replacement);
  return request_;
}

Text HttpClient::LastError() const { return request_ ? request_->LastError() : Text("no request object"); }

bool HttpClient::ReplyCutShort() const {
  const Text error = LastError();
  return !error.empty() && error != kBodyCutError;
}

bool HttpClient::SetAutoHeaders(bool enabled) {
  autoHeaders_ = enabled;
  return autoHeaders_;
}

void HttpClient::SetCookieMode(CookieMode mode) {
  // A number from outside the enum reads as the plain header mode.
  if (static_cast<int>(mode) < 0 || static_cast<int>(mode) > 2) mode = CookieMode::Header;
  cookieMode_ = mode;
  if (!request_) return;
  // With the jar or the store the client follows redirects itself, so that
  // it sees the cookies of every hop.
  if (mode != CookieMode::Header) {
    request_->SetOption(RequestOption::EnableRedirects, 0LL);
  } else if (followRedirects_) {
    request_->SetOption(RequestOption::EnableRedirects, 1LL);
  }
}

void HttpClient::OpenRequest(std::string_view url) { OpenRequest("GET", url, false); }

// With auto headers on, reopening checks whether the method is POST and forgets which default
// headers the caller set; with them off, both keep their old values.
void HttpClient::OpenRequest(std::string_view method, std::string_view url, bool async) {
  async_ = async;
  if (autoHeaders_) {
    isPost_ = ToUpperAscii(method) == "POST";
    userAgentSet_ = false;
    contentTypeSet_ = false;
    acceptLanguageSet_ = false;
  }
  const bool hasScheme = url.size() > 7 && (StartsWithIgnoringAsciiCase(url, "https://") || StartsWithIgnoringAsciiCase(url, "http://"));
  url_ = hasScheme ? Text(url) : "http://" + Text(url);
  if (request_) request_->Open(method, url_, async_);
}

void HttpClient::SendSequence(std::optional<std::string_view> body, bool asBytes, bool skipBlankCookies) {
  SendOnce(body, asBytes);
  AfterSend(skipBlankCookies);
}

// Cookies go on before the default headers. std::nullopt sends no body, while an empty text still
// counts as a body for the Content-Type default.
void HttpClient::SendOnce(std::optional<std::string_view> body, bool asBytes) {
  ApplyCookies();
  if (autoHeaders_) ApplyDefaultHeaders(body.has_value());
  if (request_) {
    if (!body) {
      request_->Send();
    } else if (asBytes) {
      request_->SendBytes(*body);
    } else {
      request_->SendText(*body);
    }
  }
}

void HttpClient::SendBytes(std::optional<std::string_view> body, bool skipBlankCookies) {
  SendSequence(body, true, skipBlankCookies);
}

void HttpClient::SendText(std::optional<std::string_view> body, bool skipBlankCookies) {
  SendSequence(body, false, skipBlankCookies);
}

// Without a request object this answers false at once.
bool HttpClient::WaitForResponse(int seconds) { return request_ && request_->WaitForResponse(seconds); }

void HttpClient::Abort() {
  if (request_) request_->Abort();
}

Bytes HttpClient::ResponseBytes() { return request_ ? request_->ResponseBody() : Bytes(); }

Bytes HttpClient::TakeResponseBytes() { return request_ ? request_->TakeResponseBody() : Bytes(); }

// Stops at the first zero byte, so a binary body comes back cut at that byte.
Text HttpClient::ResponseBytesAsText() { return Text(UpToZero(ResponseBytes())); }

Text HttpClient::ResponseText() { return request_ ? request_->ResponseText() : Text(); }

Text HttpClient::ResponseUtf8Text() { return DecodeBytesToText(ResponseBytes()); }

int HttpClient::StatusCode() { return request_ ? request_->Status() : 0; }

// In the jar and store modes url_ already holds the last hop's URL, since each hop reopens the
// request.
Text HttpClient::ResponseUrl() {
  Text followed = request_ ? request_->ResponseUrl() : Text();
  return followed.empty() ? url_ : followed;
}

Text HttpClient::StatusText() { return request_ ? request_->StatusText() : Text(); }

Text HttpClient::AllResponseHeaders() { return request_ ? request_->GetAllResponseHeaders() : Text(); }

Text HttpClient::ResponseHeader(std::string_view name) {
  return request_ ? request_->GetResponseHeader(name) : Text();
}

Text HttpClient::GetResponseCookies() { return ResponseCookiesText(AllResponseHeaders()); }

Text HttpClient::GetResponseCookie(std::string_view name) { return ResponseCookieValue(AllResponseHeaders(), name); }

// Takes the text after the first "Location:" found in the header text, up to its CRLF, and trims
// it. A match with no CRLF after it gives an empty text.
Text HttpClient::GetLocation(bool resolve) {
  const Text headers = AllResponseHeaders();
  if (headers.empty()) return {};
  constexpr std::string_view kLocation = "Location:";
  const std::size_t at = FindText(headers, kLocation, 0, true);
  if (at == std::string_view::npos) return {};
  const std::size_t start = at + kLocation.size();
  const std::size_t end = headers.find("\r\n", start);
  if (end == Text::npos) return {};
  const Text value(TrimSpaces(std::string_view(headers).substr(start, end - start)));
  if (value.empty() || !resolve) return value;

  if (value.front() == '/') {
    const UrlParts parts = SplitUrl(url_);
    return parts.scheme + parts.host + ":" + std::to_string(parts.port) + value;
  }
  if (StartsWithIgnoringAsciiCase(value, "http://") || StartsWithIgnoringAsciiCase(value, "https://")) return value;
  const UrlParts parts = SplitUrl(url_);
  if (parts.pathAt == std::string_view::npos) return url_ + "/" + value;
  return url_.substr(0, url_.rfind('/') + 1) + value;
}

void HttpClient::SetTimeouts(std::optional<int> resolveMs, std::optional<int> connectMs, std::optional<int> sendMs,
                             std::optional<int> receiveMs) {
  if (!request_) return;
  request_->SetTimeouts(resolveMs.value_or(10000), connectMs.value_or(20000), sendMs.value_or(300000),
                        receiveMs.value_or(600000));
}

void HttpClient::SetDeadline(int milliseconds) {
  if (request_) request_->SetDeadline(milliseconds);
}

// An empty proxy switches to a direct connection. Proxy credentials are set only when a user or a
// password is given.
void HttpClient::SetProxy(std::string_view proxy, std::string_view user, std::string_view password) {
  if (!request_) return;
  if (!proxy.empty()) {
    request_->SetProxy(ProxySetting::Named, proxy, "");
  } else {
    request_->SetProxy(ProxySetting::Direct, "", "");
  }
  if (!user.empty() || !password.empty()) request_->SetCredentials(user, password, CredentialsFor::Proxy);
}

void HttpClient::SetCredentials(std::string_view user, std::string_view password, CredentialsFor forWhom) {
  if (request_) request_->SetCredentials(user, password, forWhom);
}

void HttpClient::SetClientCertificate(std::string_view certificate) {
  if (request_) request_->SetClientCertificate(certificate);
}

void HttpClient::SetAutoLogonPolicy(int policy) {
  if (request_) request_->SetAutoLogonPolicy(policy);
}

// A given value is written first and then read back, so the answer is what the request object
// kept; with no request object the answer is 0.
OptionValue HttpClient::AccessOption(RequestOption option, std::optional<OptionValue> value) {
  if (!request_) return OptionValue{0LL};
  if (value) request_->SetOption(option, *value);
  return request_->GetOption(option);
}

// The option is written in every cookie mode, so calling this with true in the jar and store modes
// also lets the request object follow redirects. followRedirects_ is read by AfterSend and
// SetCookieMode.
void HttpClient::SetFollowRedirects(bool enabled) {
  followRedirects_ = enabled;
  if (request_) request_->SetOption(RequestOption::EnableRedirects, enabled ? 1LL : 0LL);
}

void HttpClient::SetIgnoreCertErrors(bool ignore) {
  if (request_) request_->SetOption(RequestOption::SslErrorIgnoreFlags, ignore ? kIgnoreCertErrors : 0LL);
}

// While auto headers are on, marks the three default headers as set by the caller, so
// ApplyDefaultHeaders leaves them alone until the next OpenRequest. Names are compared in lower
// case.
void HttpClient::SetMarkedHeader(std::string_view name, std::string_view value) {
  if (autoHeaders_) {
    const Text lower = ToLowerAscii(name);
    if (lower == "user-agent") userAgentSet_ = true;
    if (lower == "accept-language") acceptLanguageSet_ = true;
    if (lower == "content-type") contentTypeSet_ = true;
  }
  if (request_) request_->SetRequestHeader(name, value);
}

// Outside Header mode a Cookie header is not sent as given; its value goes to the jar or the store
// through SetCookies.
void HttpClient::SetHeader(std::string_view name, std::string_view value) {
  if (name.empty()) return;
  if (cookieMode_ != CookieMode::Header && EqualsIgnoringAsciiCase(name, "cookie")) {
    SetCookies(value);
    return;
  }
  SetMarkedHeader(name, value);
}

void HttpClient::ClearHeader(std::string_view name) {
  if (name.empty()) return;
  // An empty value keeps the header off the wire.
  SetMarkedHeader(name, "");
}

// In Header mode the text replaces the Cookie header, in Jar mode it is merged into the jar, and
// in Store mode it goes to the store under url_.
void HttpClient::SetCookies(std::string_view cookies) {
  if (cookieMode_ == CookieMode::Header) {
    if (request_) request_->SetRequestHeader("Cookie", cookies);
  } else if (cookieMode_ == CookieMode::Jar) {
    MergeIntoJar(cookies);
  } else {
    PutSystemCookies(cookies);
  }
}

void HttpClient::SetUserAgent(std::optional<std::string_view> value) {
  if (autoHeaders_) userAgentSet_ = true;
  // User-Agent is marked as set even when the default text is written, so ApplyDefaultHeaders does
  // not write it again.
  if (request_) request_->SetRequestHeader("User-Agent", value.value_or(kDefaultUserAgent));
}

void HttpClient::SetReferer(std::optional<std::string_view> value) {
  // Without a value, the Referer is the current URL.
  if (request_) request_->SetRequestHeader("Referer", value ? *value : std::string_view(url_));
}

void HttpClient::SetAccept(std::optional<std::string_view> value) {
  if (request_) request_->SetRequestHeader("Accept", value.value_or("*/*"));
}

void HttpClient::SetAcceptLanguage(std::optional<std::string_view> value) {
  if (autoHeaders_) acceptLanguageSet_ = true;
  if (request_) request_->SetRequestHeader("Accept-Language", value.value_or(kDefaultAcceptLanguage));
}

void HttpClient::SetContentType(std::optional<std::string_view> value) {
  if (autoHeaders_) contentTypeSet_ = true;
  if (request_) request_->SetRequestHeader("Content-Type", value.value_or(kDefaultContentType));
}

void HttpClient::SetAjaxHeader() {
  if (request_) request_->SetRequestHeader("x-requested-with", "XMLHttpRequest");
}

void HttpClient::SetClientIp(std::string_view address) {
  if (!request_) return;
  for (std::string_view name : {"X-Forwarded-For", "CLIENT_IP", "VIA", "REMOTE_ADDR"}) {
    request_->SetRequestHeader(name, address);
  }
}

// Without an argument, returns the jar as cookie text. With one, it replaces the whole jar and
// returns the argument as it is.
Text HttpClient::JarText(std::optional<std::string_view> cookies) {
  if (cookieMode_ != CookieMode::Jar) return {};
  if (!cookies) return JarCookieText(jar_);
  jar_ = CookieTextToJar(*cookies);
  return Text(*cookies);
}

Text HttpClient::GetJarCookie(std::string_view name, bool withName) {
  if (cookieMode_ != CookieMode::Jar) return {};
  return JarCookieValue(jar_, name, withName);
}

// An empty text changes nothing and returns false.
bool HttpClient::MergeIntoJar(std::string_view cookies) {
  if (cookieMode_ != CookieMode::Jar || cookies.empty()) return false;
  return MergeCookiesIntoJar(jar_, cookies);
}

bool HttpClient::DeleteFromJar(std::string_view names) {
  if (cookieMode_ != CookieMode::Jar || names.empty()) return false;
  return DeleteCookiesFromJar(jar_, names);
}

}  // namespace qc
