/*
 * Implements the redirect policy: IsRedirectStatus picks the statuses a hop follows,
 * FollowRedirectHops runs the bounded loop, and GetFollowingRedirects either leaves following to
 * the client or wires the client into that loop through RedirectHops callbacks that read each
 * reply's status and Location.
 */
#include "http/redirect_hops.h"

#include <utility>

#include "http/http_client.h"
#include "http/site_url.h"

namespace qc {

bool IsRedirectStatus(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

Text FollowRedirectHops(std::string_view url, const RedirectHops& hops) {
  Text current(url);
  for (int hop = 0; hop < kMaxRedirectHops; ++hop) {
    Text next = hops.next(current);
    if (next.empty() || (hops.mayFollow && !hops.mayFollow(next))) break;
    hops.send(next);
    current = std::move(next);
  }
  return current;
}

Text GetFollowingRedirects(HttpClient& client, std::string_view url, const HopTest& mayFollow, const OpenHop& open) {
  const auto get = [&client, &open](std::string_view target) {
    open(client, target);
    client.SendText();
  };
  if (!mayFollow) {
    client.SetFollowRedirects(true);
    get(url);
    return client.ResponseUrl();
  }
  client.SetFollowRedirects(false);
  get(url);
  RedirectHops hops;
  hops.next = [&client](std::string_view current) {
    // The client still holds the reply of `current`, so a relative Location resolves against the
    // URL that reply came from.
    if (!IsRedirectStatus(client.StatusCode())) return Text();
    const Text location = client.ResponseHeader("Location");
    return location.empty() ? Text() : ResolveLink(current, location);
  };
  hops.mayFollow = mayFollow;
  hops.send = get;
  return FollowRedirectHops(url, hops);
}

}  // namespace qc
