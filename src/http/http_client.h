// The reusable HTTP client: one request object, the current URL, default
// request headers, redirect following of its own and cookies kept one of
// three ways (CookieMode).
//
// A client is used by one thread. Copying it copies the settings and texts
// and shares the request object, so both copies drive one request.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "base/encoding.h"
#include "http/request_object.h"

namespace qc {

// Where the client keeps cookies between requests.
enum class CookieMode : int {
  Header = 0,  // a plain Cookie header, set by the caller
  Jar = 1,     // the client's own jar, filled from responses
  Store = 2,   // the process-wide cookie store, shared by every client
};

using RequestObjectFactory = std::function<std::shared_ptr<qc::RequestObject>()>;

class HttpClient {
 public:
  // Builds its request objects with `factory` (default: the libcurl backend).
  explicit HttpClient(RequestObjectFactory factory = {});
  ~HttpClient();
  HttpClient(const HttpClient&) = default;
  HttpClient& operator=(const HttpClient&) = default;
  HttpClient(HttpClient&&) noexcept = default;
  HttpClient& operator=(HttpClient&&) noexcept = default;

  void Initialize();     // makes the request object
  void Finalize();       // lets it go
  void ResetSettings();  // auto headers on, mode 0, redirects followed, certificate errors ignored, empty jar
  void Reset();          // Finalize, Initialize, ResetSettings

  // Cookie steps of the send sequence (the jar, or the cookie store).
  void CollectJarCookies(bool skipBlankCookies);
  void StoreSystemCookies(bool skipBlankCookies);
  void PutSystemCookies(std::string_view cookies);
  void SendJarCookies();
  void SendSystemCookies();
  void ApplyDefaultHeaders(bool hasBody);
  void ApplyCookies();
  void AfterSend(bool skipBlankCookies);
  // In the jar and store modes, where the client follows redirects itself:
  // every reply with a Location leads to a GET of it, at most
  // kMaxRedirectHops (http/redirect_hops.h).
  void FollowRedirect(bool skipBlankCookies);

  // With an argument, holds `replacement` instead; always returns the one held.
  std::shared_ptr<qc::RequestObject> RequestObject(std::shared_ptr<qc::RequestObject> replacement = nullptr);
  Text LastError() const;
  // Whether the last exchange ended before its reply was whole: at the
  // deadline, after a silence, on a dropped connection. A body cut at its
  // size cap is not such a case (what came is the reply), and neither is a
  // reply that came whole.
  bool ReplyCutShort() const;
  bool SetAutoHeaders(bool enabled = true);
  void SetCookieMode(CookieMode mode = CookieMode::Jar);

  // A URL without "http://" or "https://" gets "http://" in front.
  void OpenRequest(std::string_view url);  // GET
  void OpenRequest(std::string_view method, std::string_view url, bool async = false);
  void SendBytes(std::optional<std::string_view> body = std::nullopt, bool skipBlankCookies = false);
  void SendText(std::optional<std::string_view> body = std::nullopt, bool skipBlankCookies = false);
  bool WaitForResponse(int seconds = 0);
  void Abort();

  Bytes ResponseBytes();
  // The body handed over, not copied: the client holds none of it after.
  Bytes TakeResponseBytes();
  Text ResponseBytesAsText();  // the body up to its first zero byte, not decoded
  Text ResponseText();         // decoded by the response's charset
  Text ResponseUtf8Text();     // decoded as UTF-8
  int StatusCode();
  // The URL the response belongs to: the final one when redirects were
  // followed by the machinery, else the requested one.
  Text ResponseUrl();
  Text StatusText();
  Text AllResponseHeaders();
  Text ResponseHeader(std::string_view name);
  Text GetResponseCookies();
  Text GetResponseCookie(std::string_view name);
  // The response's Location; with `resolve`, made absolute against the URL.
  Text GetLocation(bool resolve = false);

  // Milliseconds; each one left out takes its own default
  // (10000, 20000, 300000, 600000).
  void SetTimeouts(std::optional<int> resolveMs = std::nullopt, std::optional<int> connectMs = std::nullopt,
                   std::optional<int> sendMs = std::nullopt, std::optional<int> receiveMs = std::nullopt);
  // The longest a whole exchange may take (0: the request object's default).
  void SetDeadline(int milliseconds);
  void SetProxy(std::string_view proxy, std::string_view user = {}, std::string_view password = {});
  void SetCredentials(std::string_view user, std::string_view password, CredentialsFor forWhom = CredentialsFor::Server);
  void SetClientCertificate(std::string_view certificate);
  void SetAutoLogonPolicy(int policy);
  OptionValue AccessOption(RequestOption option, std::optional<OptionValue> value = std::nullopt);
  void SetFollowRedirects(bool enabled = true);
  void SetIgnoreCertErrors(bool ignore = true);

  void SetHeader(std::string_view name, std::string_view value);
  void ClearHeader(std::string_view name);
  void SetCookies(std::string_view cookies);
  void SetUserAgent(std::optional<std::string_view> value = std::nullopt);
  void SetReferer(std::optional<std::string_view> value = std::nullopt);
  void SetAccept(std::optional<std::string_view> value = std::nullopt);
  void SetAcceptLanguage(std::optional<std::string_view> value = std::nullopt);
  void SetContentType(std::optional<std::string_view> value = std::nullopt);
  void SetAjaxHeader();
  void SetClientIp(std::string_view address);

  // Jar operations; outside CookieMode::Jar they do nothing and return empty/false.
  Text JarText(std::optional<std::string_view> cookies = std::nullopt);
  Text GetJarCookie(std::string_view name, bool withName = false);
  bool MergeIntoJar(std::string_view cookies);
  bool DeleteFromJar(std::string_view names);

 private:
  void SetMarkedHeader(std::string_view name, std::string_view value);
  void SendSequence(std::optional<std::string_view> body, bool asBytes, bool skipBlankCookies);
  // The request alone: cookies and default headers on, then the send.
  void SendOnce(std::optional<std::string_view> body, bool asBytes);
  // The reply's cookies into the jar or the store, by the mode.
  void KeepResponseCookies(bool skipBlankCookies);

  RequestObjectFactory factory_;
  std::shared_ptr<qc::RequestObject> request_;
  Text url_;
  bool isPost_ = false;
  bool async_ = false;
  bool autoHeaders_ = true;
  bool userAgentSet_ = false;
  bool contentTypeSet_ = false;
  bool acceptLanguageSet_ = false;
  CookieMode cookieMode_ = CookieMode::Header;
  Text jar_ = "; ";
  bool followRedirects_ = true;
};

}  // namespace qc
