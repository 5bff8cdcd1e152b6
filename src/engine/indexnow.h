// IndexNow, the push target beside Baidu's interface: its settings check,
// the key file check, request bodies, one request and how its reply reads.
// The phase that runs them over a task's URLs is indexnow_phase.h.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/indexnow_settings.h"
#include "base/text.h"

namespace qc {

// URLs per request: the protocol takes at most 10,000.
inline constexpr std::size_t kIndexNowBatchLimit = 10000;

// Why the IndexNow settings cannot be used for a task on `site` (the
// address as the start checked it), or none. Only an enabled target is
// checked: the key, a key location that is an http(s) URL on the site's
// host, an endpoint that is an http(s) URL.
std::optional<Text> IndexNowSettingsProblem(const IndexNowValues& values, std::string_view site);

// Where the key is served: the settings' location, else KEY.txt at the
// root of `site`'s origin.
Text IndexNowKeyLocation(const IndexNowValues& values, std::string_view site);
// The endpoint of the settings, else the shared one.
Text IndexNowEndpoint(const IndexNowValues& values);

// The key file check: whether `location` serves `key` (blanks and a UTF-8
// byte-order mark around it ignored), and, when it does not, the one log
// line that names the URL and what was found there.
struct KeyFileCheck {
  bool matches = false;
  Text problem;
};
KeyFileCheck CheckKeyFile(const Text& location, const Text& key, int deadlineMs);

// A URL as the JSON bodies carry it: UTF-8 with every byte outside
// printable ASCII, and the characters no URL may hold as they are,
// percent-escaped; escapes already there are kept.
std::string IndexNowUrl(std::string_view url);

// The folder of a key location ("/" for one at the root, "/blog/" for
// "https://h/blog/key.txt"), in IndexNowUrl form: a key vouches only for
// the URLs under its folder.
std::string IndexNowKeyFolder(std::string_view keyLocation);
// Whether `url` (IndexNowUrl form) lies under `folder`.
bool IndexNowUrlInFolder(std::string_view url, std::string_view folder);

// The request bodies for `urls` (IndexNowUrl form): {"host", "key",
// "keyLocation", "urlList"}, at most `limit` URLs each, in list order.
std::vector<std::string> IndexNowBodies(std::string_view host, std::string_view key, std::string_view keyLocation,
                                        const std::vector<std::string>& urls, std::size_t limit);

// One POST of `body` to `endpoint`, certificates verified, no redirect
// followed (the key and the URLs go to the endpoint named, nowhere else).
struct IndexNowReply {
  int status = 0;     // 0: no reply came
  Text error;         // why no reply came
  Text retryAfter;    // the Retry-After header as sent
};
IndexNowReply PostIndexNow(const Text& endpoint, const std::string& body, int timeoutSeconds, int deadlineMs);

// What to do after a reply: accepted, failed (the reason for the log and
// report), or, for 429, 5xx and no reply, ask again.
enum class IndexNowAnswer { Accepted, Failed, TooManyRequests, ServerTrouble };
IndexNowAnswer ReadIndexNowReply(const IndexNowReply& reply);
// "IndexNow 403: key not valid", "IndexNow: 无应答（...）".
Text IndexNowFailureReason(const IndexNowReply& reply);

// Retry-After as seconds to wait from `nowUnix`: a number of seconds or an
// HTTP date; none when it is neither. A date in the past is 0; a number of
// seconds too large to hold is the largest wait there is.
std::optional<long long> RetryAfterSeconds(std::string_view value, long long nowUnix);

}  // namespace qc
