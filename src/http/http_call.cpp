/*
 * Builds transfer settings from an HttpRequest, runs one transfer on the calling thread through
 * the thread-pool connections and copies the outcome into an HttpResponse. Header names and values
 * are checked before any network work, so one bad header ends the call with only an error text and
 * status 0.
 */
#include "http/http_call.h"

#include "base/bytes.h"
#include "http/http_fetch.h"
#include "http/request_object.h"
#include "http/transfer_pool.h"

namespace qc {

// Goes through the lines in order and returns the first whose part before the first colon,
// trimmed, matches `name` in any case; "Content-Type: text/html" asked for "content-type" gives
// "text/html". Lines without a colon are passed over, and no match gives an empty text.
Text HttpResponse::Header(std::string_view name) const {
  for (const Text& line : headerLines) {
    const std::size_t colon = line.find(':');
    if (colon == Text::npos || !EqualsIgnoringAsciiCase(TrimSpaces(std::string_view(line).substr(0, colon)), name)) {
      continue;
    }
    return Text(TrimWhitespace(std::string_view(line).substr(colon + 1)));
  }
  return {};
}

std::vector<std::pair<Text, Text>> DefaultRequestHeaders() {
  return {{"Accept", "*/*"}, {"Accept-Language", Text(kFetchAcceptLanguage)}, {"User-Agent", Text(kFetchUserAgent)}};
}

HttpResponse HttpCall(const HttpRequest& request) {
  HttpResponse response;
  TransferSettings settings;
  settings.method = request.method;
  settings.url = request.url;
  // The deadline alone bounds the exchange: no separate limits on
  // connecting or on silence.
  settings.connectMs = 0;
  settings.sendMs = 0;
  settings.receiveMs = 0;
  // A negative deadline goes out as 0, the same as none given.
  settings.deadlineMs = request.deadlineMs > 0 ? request.deadlineMs : 0;
  settings.ignoreCertErrors = request.verifyPeer ? 0 : kIgnoreCertErrors;
  settings.followRedirects = request.followRedirects;
  settings.bodyComplete = request.bodyComplete;
  settings.cancelled = request.cancelled;
  settings.headers.reserve(request.headers.size());
  for (const auto& [name, value] : request.headers) {
    // The first bad header returns at once, and the settings built so far are dropped.
    if (!ValidHeaderName(name) || !ValidHeaderValue(value)) {
      response.error = "the request header is not valid";
      return response;
    }
    settings.headers.emplace_back(name, value);
  }

  // An empty body is passed as kNone rather than as zero bytes.
  const BodyKind kind = request.body.empty() ? BodyKind::kNone : BodyKind::kBytes;
  TransferResponse done = PerformTransfer(settings, kind, request.body, Connections::kThreadPool, nullptr);
  response.status = done.status;
  response.headerLines = std::move(done.headerLines);
  response.body = std::move(done.body);
  response.error = std::move(done.error);
  response.reason = std::move(done.reason);
  response.finalUrl = std::move(done.finalUrl);
  return response;
}

}  // namespace qc
