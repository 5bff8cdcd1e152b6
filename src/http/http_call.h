// One HTTP exchange as values: a request in, a response out.
//
// The narrow way to the network for code that knows what it sends: the
// method, the URL, the headers in order, the body, one deadline for the
// whole exchange and one cancel test. Nothing is added behind the caller's
// back (no default headers, no cookies, no proxy), and certificates are
// verified unless the request turns that off by name (the crawl of the
// owner's own site does). The request object (request_object.h), HttpFetch
// and HttpClient stay for the callers that drive a request call by call.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/encoding.h"

namespace qc {

struct HttpRequest {
  Text method = "GET";
  // An absolute http(s) URL. Spaces and bytes above 0x7F go out escaped.
  Text url;
  // Sent in this order, besides the Host, Content-Length and
  // Accept-Encoding libcurl adds. A name or value that could forge further
  // headers (a line break, a colon in the name) fails the whole request.
  std::vector<std::pair<Text, Text>> headers;
  // Sent as it is; empty: no body (a POST then sends Content-Length: 0).
  std::string body;
  // The longest the whole exchange may take, redirects included; 0: the
  // thread's TransferScope default, else kDefaultDeadlineMs.
  int deadlineMs = 0;
  // Answers true once the caller gives up; asked every kCancelCheckMs
  // while the exchange waits on the network, and then it ends as aborted.
  // The calling thread's TransferScope is honoured as well. Null: never.
  std::function<bool()> cancelled;
  // Whether the server's certificate must verify (peer and host name).
  // Only requests to the owner's own site, which the crawl reads whatever
  // its certificate, set this to false.
  bool verifyPeer = true;
  bool followRedirects = true;
  // For replies without a length: fed each piece of the body, answers true
  // once the body is whole; the exchange ends there. Null: no such test.
  std::function<bool(std::string_view piece)> bodyComplete;
};

struct HttpResponse {
  // 0 when no whole reply head came; then the headers and body are empty.
  int status = 0;
  // The final response's header lines, "Name: value".
  std::vector<Text> headerLines;
  Bytes body;
  // Why the exchange failed, in the words the request object uses
  // (kTimedOutError, kRefusedError...); empty when a whole reply came.
  // kBodyCutError keeps the status and what came of the body.
  Text error;
  // What libcurl and the system said about the failure ("SSL certificate
  // problem: self-signed certificate", "Connection refused"), for a
  // developer's eyes. Like `error`, never the URL's path or query.
  Text reason;
  // The URL the reply came from, when redirects were followed to get it.
  Text finalUrl;

  // The value of the first header named `name` (any case), trimmed.
  Text Header(std::string_view name) const;
};

// The headers that requests to services (the push interface, IndexNow, the
// update server) have always carried: those HttpFetch adds by default,
// less its Referer, which repeated the request's own URL, token included.
std::vector<std::pair<Text, Text>> DefaultRequestHeaders();

// Runs the exchange on the calling thread and returns when it ends.
HttpResponse HttpCall(const HttpRequest& request);

}  // namespace qc
