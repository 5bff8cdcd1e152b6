// The per-thread transfer pool: the libcurl side of the request object
// (see transfer_pool.h).
#include "http/transfer_pool.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <system_error>

#include "http/redirect_hops.h"
#include "http/request_object.h"
#include "http/transfer_scope.h"
#include "base/bytes.h"
#include "base/url_codec.h"

namespace qc {
namespace {

using Clock = std::chrono::steady_clock;

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

struct ShareDeleter {
  void operator()(CURLSH* share) const { curl_share_cleanup(share); }
};
using ShareHandle = std::unique_ptr<CURLSH, ShareDeleter>;

struct MultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;

// The calling thread's connection pool; null when libcurl cannot make one.
CURLSH* ThreadPool() {
  thread_local ShareHandle pool = [] {
    ShareHandle share(curl_share_init());
    if (share) {
      curl_share_setopt(share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
      curl_share_setopt(share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
      curl_share_setopt(share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
    return share;
  }();
  return pool.get();
}

// The one place that turns a libcurl result into our words. The texts never
// carry the URL (it may hold a token).
Text DescribeFailure(CURLcode code) {
  switch (code) {
    case CURLE_OK:
      return {};
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
      return "the URL is not valid";
    case CURLE_COULDNT_RESOLVE_PROXY:
      return "the proxy name could not be resolved";
    case CURLE_COULDNT_RESOLVE_HOST:
      return Text(kUnresolvedError);
    case CURLE_COULDNT_CONNECT:
      return Text(kRefusedError);
    case CURLE_OPERATION_TIMEDOUT:
      return Text(kTimedOutError);
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
      return "the server certificate was rejected";
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
      return "the secure connection failed";
    case CURLE_TOO_MANY_REDIRECTS:
      return "too many redirects";
    case CURLE_GOT_NOTHING:
      return "the server sent no reply";
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
      return "the connection closed before the response was complete";
    case CURLE_SEND_ERROR:
      return "the request could not be sent";
    case CURLE_BAD_CONTENT_ENCODING:
      return "the response could not be decompressed";
    default:
      return Text("the request failed: ") + curl_easy_strerror(code);
  }
}

// Everything a request is made from, copied for an async transfer.
struct Transfer {
  CURL* handle = nullptr;
  const TransferSettings* settings = nullptr;
  const std::atomic<bool>* abort = nullptr;
  TransferResponse response;
  bool headComplete = false;  // the blank line after the final response's headers came
  bool capped = false;
  bool timedOut = false;
  bool aborted = false;
  bool completeEarly = false;  // the body test found the reply whole
  std::function<bool(std::string_view)> bodyComplete;
  curl_off_t lastDown = -1;
  curl_off_t lastUp = -1;
  Clock::time_point lastActivity = Clock::now();
  char curlMessage[CURL_ERROR_SIZE] = {};  // libcurl's own words for a failure
};

// Header bytes are kept as they came, less zero bytes, which a Text cannot hold.
Text CleanHeaderText(std::string_view line) {
  Text out;
  out.reserve(line.size());
  for (char c : line) {
    if (c != '\0') out += c;
  }
  return out;
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const size_t length = size * count;
  std::string_view line(data, length);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  auto& response = transfer->response;
  if (line.substr(0, 5) == "HTTP/") {
    // A new response begins (a redirect hop, an interim reply): only the
    // last one's headers count.
    response.headerLines.clear();
    transfer->headComplete = false;
    const std::size_t code = line.find(' ');
    const std::size_t text = code == std::string_view::npos ? code : line.find(' ', code + 1);
    response.statusText = text == std::string_view::npos ? Text() : CleanHeaderText(line.substr(text + 1));
    return length;
  }
  if (line.empty()) {
    transfer->headComplete = true;
    return length;
  }
  if ((line.front() == ' ' || line.front() == '\t') && !response.headerLines.empty()) {
    response.headerLines.back() += ' ' + CleanHeaderText(TrimSpaces(line.substr(1)));
    return length;
  }
  response.headerLines.push_back(CleanHeaderText(line));
  return length;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const size_t length = size * count;
  Bytes& body = transfer->response.body;
  if (body.empty()) {
    // Room for the whole body at once when its length is known, up to the
    // cap: a page grown by doubling was copied and reallocated a dozen times.
    curl_off_t expected = -1;
    curl_easy_getinfo(transfer->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &expected);
    if (expected > 0) body.reserve(std::min(static_cast<std::size_t>(expected), kMaxResponseBody));
  }
  const size_t room = kMaxResponseBody - body.size();
  if (length > room) {
    // Past the cap the transfer ends; what came stays.
    body.append(data, room);
    transfer->capped = true;
    return 0;
  }
  body.append(data, length);
  // With no length given, the body would end only when the server closes;
  // a reply known to be whole needs no more waiting.
  if (transfer->bodyComplete) {
    curl_off_t expected = -1;
    curl_easy_getinfo(transfer->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &expected);
    if (expected < 0 && transfer->bodyComplete(std::string_view(data, length))) {
      transfer->completeEarly = true;
      return 0;
    }
  }
  return length;
}

int OnProgress(void* user, curl_off_t /*downTotal*/, curl_off_t downNow, curl_off_t upTotal, curl_off_t upNow) {
  auto* transfer = static_cast<Transfer*>(user);
  if (transfer->abort && transfer->abort->load()) {
    transfer->aborted = true;
    return 1;
  }
  const auto now = Clock::now();
  curl_off_t ready = 0;
  curl_easy_getinfo(transfer->handle, CURLINFO_PRETRANSFER_TIME_T, &ready);
  if (ready == 0 || downNow != transfer->lastDown || upNow != transfer->lastUp) {
    // Still connecting (the connect time-out rules there) or bytes moved.
    transfer->lastDown = downNow;
    transfer->lastUp = upNow;
    transfer->lastActivity = now;
    return 0;
  }
  const bool sending = upTotal > 0 && upNow < upTotal;
  const int limitMs = sending ? transfer->settings->sendMs : transfer->settings->receiveMs;
  if (limitMs > 0 && now - transfer->lastActivity > std::chrono::milliseconds(limitMs)) {
    transfer->timedOut = true;
    return 1;
  }
  return 0;
}

bool HasHeader(const TransferSettings& settings, std::string_view name) {
  for (const auto& header : settings.headers) {
    if (EqualsIgnoringAsciiCase(header.first, name)) return true;
  }
  return false;
}

// The URL as libcurl takes it: UTF-8, with spaces and bytes above 0x7F
// percent-encoded.
std::string WireUrl(std::string_view url) {
  return PercentEscapeWhere(TextToUtf8(url), [](unsigned char c) {
    return c <= 0x20 || c >= 0x7F || c == '"' || c == '<' || c == '>';
  });
}

void SetTlsOptions(CURL* h, const TransferSettings& settings) {
  const long long ignore = settings.ignoreCertErrors;
  // Unknown authority, wrong usage and expiry are all judged by the peer
  // check; the name check stands apart.
  const bool ignorePeer = (ignore & (kIgnoreUnknownAuthority | kIgnoreWrongUsage | kIgnoreExpired)) != 0;
  const bool ignoreName = (ignore & kIgnoreNameMismatch) != 0;
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, ignorePeer ? 0L : 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, ignoreName ? 0L : 2L);
  if (!settings.clientCertificate.empty()) {
    curl_easy_setopt(h, CURLOPT_SSLCERT, settings.clientCertificate.c_str());
    curl_easy_setopt(h, CURLOPT_SSLKEY, settings.clientCertificate.c_str());
  }
}

void SetProxyAndCredentials(CURL* h, const TransferSettings& settings) {
  // No proxy unless one is named: the environment's proxy variables do not apply.
  curl_easy_setopt(h, CURLOPT_PROXY, settings.useProxy ? settings.proxy.c_str() : "");
  if (settings.useProxy && !settings.bypass.empty()) curl_easy_setopt(h, CURLOPT_NOPROXY, settings.bypass.c_str());
  curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  if (settings.proxyCredentials) {
    curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, settings.proxyCredentials->first.c_str());
    curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, settings.proxyCredentials->second.c_str());
    curl_easy_setopt(h, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_ANY));
  }
  if (settings.serverCredentials) {
    curl_easy_setopt(h, CURLOPT_USERNAME, settings.serverCredentials->first.c_str());
    curl_easy_setopt(h, CURLOPT_PASSWORD, settings.serverCredentials->second.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_ANY));
  }
}

// The method, and the body when there is one. `body` must outlive the transfer.
void SetMethodAndBody(CURL* h, const TransferSettings& settings, BodyKind kind, const std::string& body) {
  const bool carriesBody = kind != BodyKind::kNone || settings.method == "POST";
  if (settings.method == "HEAD") {
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else if (settings.method == "GET" && !carriesBody) {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else {
    if (carriesBody) {
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
    }
    if (settings.method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, settings.method.c_str());
  }
}

void AppendHeader(HeaderList& list, const std::string& line) {
  curl_slist* grown = curl_slist_append(list.get(), line.c_str());
  if (grown) {
    (void)list.release();
    list.reset(grown);
  }
}

// Request headers in the order they were set. An empty value removes the
// header; libcurl's own Accept, Content-Type and Expect are left off unless
// set, so only what the caller asked for goes out.
// Proxy credentials are for the proxy alone: they go on its own list, which
// reaches the proxy (a proxied request, a CONNECT) but never the server at
// the end of a tunnel, and nowhere when there is no proxy.
// The lists must outlive the transfer.
void SetHeaderLists(CURL* h, const TransferSettings& settings, HeaderList& headers, HeaderList& proxyHeaders) {
  for (const auto& [name, value] : settings.headers) {
    const std::string line = value.empty() ? name + ":" : name + ": " + value;
    if (!EqualsIgnoringAsciiCase(name, "Proxy-Authorization")) {
      AppendHeader(headers, line);
    } else if (settings.useProxy) {
      AppendHeader(proxyHeaders, line);
    }
  }
  if (!HasHeader(settings, "Accept")) AppendHeader(headers, "Accept:");
  if (!HasHeader(settings, "Content-Type")) AppendHeader(headers, "Content-Type:");
  if (!HasHeader(settings, "Expect")) AppendHeader(headers, "Expect:");
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_HEADEROPT, CURLHEADER_SEPARATE);
  curl_easy_setopt(h, CURLOPT_PROXYHEADER, proxyHeaders.get());
}

// `text` without the path and query of `url` (either may hold a token),
// in the forms libcurl may quote them.
Text WithoutUrlTail(Text text, std::string_view url) {
  const std::size_t scheme = url.find("://");
  const std::size_t tail = url.find_first_of("/?#", scheme == std::string_view::npos ? 0 : scheme + 3);
  if (tail == std::string_view::npos || url.size() - tail <= 3) return text;
  for (const std::string& form : {std::string(url.substr(tail)), WireUrl(url.substr(tail))}) {
    for (std::size_t at = text.find(form); at != Text::npos; at = text.find(form, at + 3)) text.replace(at, form.size(), "...");
  }
  return text;
}

// libcurl's message for a failed transfer, with the system's reason when
// libcurl did not quote it already ("Connection refused").
Text FailureDetail(CURL* h, CURLcode code, const char* curlMessage, std::string_view url) {
  Text detail = curlMessage[0] != '\0' ? Text(curlMessage) : Text(curl_easy_strerror(code));
  while (!detail.empty() && (detail.back() == '\n' || detail.back() == '\r')) detail.pop_back();
  // The handle keeps the system's error of an earlier transfer: asked
  // only where this failure came from a socket call.
  const bool socketFailure = code == CURLE_COULDNT_CONNECT || code == CURLE_SEND_ERROR || code == CURLE_RECV_ERROR;
  long osError = 0;
  if (socketFailure && curl_easy_getinfo(h, CURLINFO_OS_ERRNO, &osError) == CURLE_OK && osError != 0) {
    const std::string system = std::error_code(static_cast<int>(osError), std::generic_category()).message();
    if (detail.find(system) == Text::npos) detail += " (" + system + ")";
  }
  return WithoutUrlTail(std::move(detail), url);
}

// What the finished transfer tells the caller: the status, the final URL,
// and why it failed, if it did.
void RecordOutcome(CURL* h, CURLcode code, Transfer& transfer) {
  if (transfer.completeEarly && code == CURLE_WRITE_ERROR) code = CURLE_OK;
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  long redirects = 0;
  curl_easy_getinfo(h, CURLINFO_REDIRECT_COUNT, &redirects);
  const char* finalUrl = nullptr;
  if (redirects > 0 && curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &finalUrl) == CURLE_OK && finalUrl) {
    transfer.response.finalUrl = finalUrl;
  }

  TransferResponse& response = transfer.response;
  response.done = true;
  response.status = static_cast<int>(status);
  if (transfer.capped) {
    response.error = Text(kBodyCutError);
  } else if (transfer.timedOut) {
    response.error = Text(kTimedOutError);
  } else if (transfer.aborted) {
    response.error = "the request was aborted";
  } else {
    response.error = DescribeFailure(code);
    if (code != CURLE_OK) response.reason = FailureDetail(h, code, transfer.curlMessage, transfer.settings->url);
  }
  if (code != CURLE_OK && !transfer.headComplete) response.status = 0;
  if (response.status == 0) {
    // No complete reply head came: nothing of a half-heard answer is handed on.
    response.headerLines.clear();
    response.statusText.clear();
    response.body.clear();
    response.finalUrl.clear();
  }
}

// The calling thread's multi handle, which drives its transfers one at a
// time; null when libcurl cannot make one.
CURLM* ThreadMulti() {
  thread_local MultiHandle multi(curl_multi_init());
  return multi.get();
}

// The calling thread's easy handle with every option at its default: one
// handle per thread, reset for each transfer, so that its buffers are made
// once per thread rather than once per request. Nothing of one transfer
// carries over: the handle keeps no cookies (their engine is never turned
// on), and it joins the thread's connection pool only during a transfer.
CURL* ThreadEasy() {
  thread_local EasyHandle easy(curl_easy_init());
  if (easy) curl_easy_reset(easy.get());
  return easy.get();
}

// Runs the transfer on `h` to its end, or until `stop` says to give up.
CURLcode Drive(CURL* h, const std::function<bool()>& stop, bool& stopped) {
  CURLM* multi = ThreadMulti();
  if (!multi) return CURLE_OUT_OF_MEMORY;
  if (curl_multi_add_handle(multi, h) != CURLM_OK) return CURLE_FAILED_INIT;
  CURLcode code = CURLE_OK;
  bool done = false;
  while (!done) {
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) {
      code = CURLE_FAILED_INIT;
      break;
    }
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
      if (message->msg == CURLMSG_DONE && message->easy_handle == h) {
        code = message->data.result;
        done = true;
      }
    }
    if (done) break;
    if (stop()) {
      stopped = true;
      code = CURLE_ABORTED_BY_CALLBACK;
      break;
    }
    // Returns early when a socket is ready or a libcurl timer is due.
    curl_multi_poll(multi, nullptr, 0, kCancelCheckMs, nullptr);
  }
  curl_multi_remove_handle(multi, h);
  return code;
}

// The options every transfer sets besides its request's own: the URL, the
// protocols, redirects and time-outs.
void SetTransferOptions(CURL* h, const TransferSettings& settings, const std::string& url,
                        const TransferScope* scope) {
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  // Any compression libcurl can undo; the body is handed over decoded.
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, settings.followRedirects ? 1L : 0L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, static_cast<long>(kMaxRedirectHops));
  const long connectMs = static_cast<long>(settings.resolveMs) + settings.connectMs;
  if (connectMs > 0) curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, connectMs);
  int deadlineMs = settings.deadlineMs;
  if (deadlineMs <= 0 && scope) deadlineMs = scope->deadlineMs();
  if (deadlineMs <= 0) deadlineMs = kDefaultDeadlineMs;
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(deadlineMs));
}

// Everything libcurl reports while the transfer runs goes to `transfer`.
void SetCallbacks(CURL* h, Transfer& transfer) {
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, transfer.curlMessage);
}

}  // namespace

bool ValidHeaderName(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7F || c == ':') return false;
  }
  return true;
}

bool ValidHeaderValue(std::string_view value) {
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

void InitCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

TransferResponse PerformTransfer(const TransferSettings& settings, BodyKind kind, const std::string& body,
                                 Connections connections, const std::atomic<bool>* abort) {
  InitCurlOnce();
  // Null when libcurl cannot make one: the transfer then keeps its own.
  CURLSH* pool = connections == Connections::kThreadPool ? ThreadPool() : nullptr;
  Transfer transfer;
  transfer.settings = &settings;
  transfer.abort = abort;
  transfer.bodyComplete = settings.bodyComplete;
  // The scope belongs to the thread that runs the transfer: a synchronous
  // request sees its caller's, an async one (its own thread) none.
  const TransferScope* scope = TransferScope::Current();
  CURL* h = ThreadEasy();
  if (!h) {
    transfer.response.error = "the request could not be set up";
    transfer.response.done = true;
    return std::move(transfer.response);
  }
  transfer.handle = h;
  const std::string url = WireUrl(settings.url);
  SetTransferOptions(h, settings, url, scope);
  SetTlsOptions(h, settings);
  SetProxyAndCredentials(h, settings);
  SetMethodAndBody(h, settings, kind, body);
  HeaderList headers;
  HeaderList proxyHeaders;
  SetHeaderLists(h, settings, headers, proxyHeaders);
  SetCallbacks(h, transfer);

  if (pool) curl_easy_setopt(h, CURLOPT_SHARE, pool);
  const auto stop = [abort, scope, &settings] {
    return (abort && abort->load()) || (scope && scope->Cancelled()) || (settings.cancelled && settings.cancelled());
  };
  const CURLcode code = Drive(h, stop, transfer.aborted);
  RecordOutcome(h, code, transfer);
  // Leave the pool before the handle goes; the connection stays in it.
  if (pool) curl_easy_setopt(h, CURLOPT_SHARE, nullptr);
  return std::move(transfer.response);
}

}  // namespace qc
