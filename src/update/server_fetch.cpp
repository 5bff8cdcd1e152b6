#include "update/server_fetch.h"

#include <memory>

#include "base/bytes.h"
#include "http/http_fetch.h"
#include "http/transfer_scope.h"

namespace qc {

ServerReply FetchFromServer(std::string_view serverUrl, std::string_view name, int timeoutSeconds,
                            const std::atomic<bool>* cancel) {
  ServerReply reply;
  if (TrimWhitespace(serverUrl).empty()) return reply;
  std::shared_ptr<RequestObject> request = CreateRequestObject();
  if (!request) return reply;
  if (timeoutSeconds < 1) timeoutSeconds = kUpdateServerTimeoutSeconds;

  Text url(TrimWhitespace(serverUrl));
  while (!url.empty() && url.back() == '/') url.pop_back();
  url += '/';
  url += name;

  HttpFetchOptions options;
  options.url = url;
  options.timeoutSeconds = timeoutSeconds;
  // The time-outs only bound silence, and a server that sends one byte a
  // second would never trip them: the deadline bounds the whole exchange.
  options.deadlineMs = timeoutSeconds * 1000;
  options.verifyCertificates = true;
  options.requestObject = request;
  // The transfer checks the flag while it waits on the network.
  const TransferScope cancellable([cancel] { return cancel && cancel->load(); });
  HttpFetchResult result = HttpFetch(options);
  if (result.status != 200) return reply;
  reply.reached = true;
  reply.body = std::move(result.body);
  reply.contentType = request->GetResponseHeader("Content-Type");
  return reply;
}

}  // namespace qc
