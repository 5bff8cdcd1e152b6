/*
 * Appends the file name to the server base, sends one certificate-verified GET with an overall
 * deadline and a cancel check, and turns any status other than 200 into an unreached, empty reply.
 */
#include "update/server_fetch.h"

#include <climits>
#include <utility>

#include "base/bytes.h"
#include "http/http_call.h"

namespace qc {

ServerReply FetchFromServer(std::string_view serverUrl, std::string_view name, int timeoutSeconds,
                            const std::atomic<bool>* cancel) {
  ServerReply reply;
  if (TrimWhitespace(serverUrl).empty()) return reply;
  if (timeoutSeconds < 1) timeoutSeconds = kUpdateServerTimeoutSeconds;

  HttpRequest request;
  request.url = Text(TrimWhitespace(serverUrl));
  while (!request.url.empty() && request.url.back() == '/') request.url.pop_back();
  request.url += '/';
  request.url += name;
  request.headers = DefaultRequestHeaders();
  // Seconds become milliseconds, capped at INT_MAX instead of overflowing.
  request.deadlineMs = timeoutSeconds > INT_MAX / 1000 ? INT_MAX : timeoutSeconds * 1000;
  request.verifyPeer = true;
  // A null cancel pointer never cancels the request.
  request.cancelled = [cancel] { return cancel && cancel->load(); };
  HttpResponse result = HttpCall(request);
  if (result.status != 200) return reply;
  reply.reached = true;
  reply.body = std::move(result.body);
  reply.contentType = result.Header("Content-Type");
  return reply;
}

}  // namespace qc
