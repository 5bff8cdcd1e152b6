// Redirects, hop by hop and by policy.
//
// The hop loop makes each hop a request of its own, so the caller sees
// every reply on the way (its cookies, where it leads) and decides before
// a hop whether it is made: what it refuses is never asked for. The
// request object's own following (RequestOption::EnableRedirects) asks no
// one; it is for requests that may go anywhere.
#pragma once

#include <functional>
#include <string_view>

#include "base/encoding.h"

namespace qc {

class HttpClient;

// The most redirects one request follows, by either way: the reply after
// the last one is the answer (or, followed by the transport, a failure).
inline constexpr int kMaxRedirectHops = 10;

// The statuses whose Location a hop-by-hop page GET follows.
bool IsRedirectStatus(int status);

// Whether a hop to `target` (an absolute URL) may be made.
using HopTest = std::function<bool(std::string_view target)>;

struct RedirectHops {
  // Where the reply just read, of `url`, leads; empty: nowhere (the reply
  // is the answer).
  std::function<Text(std::string_view url)> next;
  // Null: every hop may be made.
  HopTest mayFollow;
  // Sends the request of one hop and reads its reply.
  std::function<void(std::string_view url)> send;
};

// The one hop loop. With the reply to `url` read, follows where it leads
// while `hops` allows, at most kMaxRedirectHops hops. Returns the URL whose
// reply was read last.
Text FollowRedirectHops(std::string_view url, const RedirectHops& hops);

// Opens the GET of one hop on a client and sets what it sends
// (OpenRequest "GET", headers, time-outs).
using OpenHop = std::function<void(HttpClient& client, std::string_view url)>;

// The redirect policy of the crawler's page GETs. Sends a GET of `url`
// through `client` (cookies by header, as a new client has them), each
// request opened by `open`. Returns the URL the reply the client then holds
// came from.
// - With `mayFollow`: hop by hop. A reply with a redirect status and a
//   Location leads to that Location read against its URL as a link is
//   (ResolveLink); the hop is made only when `mayFollow` allows it, else
//   the redirect is the answer.
// - Null: every redirect to an http(s) URL, followed by the transport
//   within the one exchange: one deadline for the chain, any 3xx status
//   with a Location, the Location's bytes sent as the server wrote them,
//   only the last reply kept; past kMaxRedirectHops, or towards another
//   scheme, the GET fails with the last redirect's status.
Text GetFollowingRedirects(HttpClient& client, std::string_view url, const HopTest& mayFollow, const OpenHop& open);

}  // namespace qc
