// The per-thread transfer pool under the request object: each thread keeps
// one libcurl easy handle (reset for every transfer), one multi handle that
// drives it, and one connection pool (a CURLSH with the connection, DNS and
// TLS session caches), so the many short-lived clients of a crawl keep
// their connections alive. libcurl's shared caches must not be used by two
// threads at once, hence one pool per thread; an easy handle joins the pool
// only for the length of a transfer.
//
// Every transfer is driven through the multi handle, which wakes at least
// every kCancelCheckMs, so a stop from another thread (an async Abort, the
// thread's TransferScope) ends even a transfer that hears nothing.
//
// Internal to http/: the request object (request_object.h) is the way in.
#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/encoding.h"

namespace qc {

// Everything a transfer is made from; a request object copies it for an
// async transfer.
struct TransferSettings {
  Text method = "GET";
  Text url;
  bool async = false;
  int resolveMs = 0;  // the request object's own defaults
  int connectMs = 60000;
  int sendMs = 30000;
  int receiveMs = 30000;
  bool useProxy = false;
  Text proxy;
  Text bypass;
  long long ignoreCertErrors = 0;
  bool followRedirects = true;
  std::optional<std::pair<Text, Text>> serverCredentials;
  std::optional<std::pair<Text, Text>> proxyCredentials;
  std::vector<std::pair<Text, Text>> headers;
  Text clientCertificate;
  int deadlineMs = 0;  // 0: the scope's or the built-in default
  std::function<bool(std::string_view)> bodyComplete;
  // The caller's own cancel test, asked beside the abort flag and the
  // thread's TransferScope; null: none.
  std::function<bool()> cancelled;
};

enum class BodyKind { kNone, kText, kBytes };

struct TransferResponse {
  bool done = false;
  int status = 0;
  Text statusText;
  std::vector<Text> headerLines;
  Bytes body;
  Text error;
  Text reason;    // libcurl's and the system's words for a failure, without the URL's path
  Text finalUrl;  // set only when redirects were followed
};

// Which connections a transfer may reuse: the calling thread's pool, or
// only its own (an async request, on a thread of its own).
enum class Connections { kThreadPool, kPrivate };

// Whether a request header may go out as given: a name of visible
// characters without a colon, a value without a line break or zero byte
// (either would let the text forge further headers).
bool ValidHeaderName(std::string_view name);
bool ValidHeaderValue(std::string_view value);

// libcurl's global set-up, once per process; any thread.
void InitCurlOnce();

// One complete exchange on the calling thread, to its end or until `abort`
// (may be null) or the thread's TransferScope says to stop. `body` is sent
// as it is (already UTF-8 for a text body).
TransferResponse PerformTransfer(const TransferSettings& settings, BodyKind kind, const std::string& body,
                                 Connections connections, const std::atomic<bool>* abort);

}  // namespace qc
