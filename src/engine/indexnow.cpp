/*
 * Turns the IndexNow settings into requests and reads the answers. IndexNowSettingsProblem vets
 * the key, key location and endpoint, and IndexNowKeyLocation and IndexNowEndpoint fill in the
 * defaults. CheckKeyFile fetches the key file from the site and compares it with the key.
 * IndexNowBodies splits escaped URLs into JSON batches, which PostIndexNow sends, and
 * ReadIndexNowReply, IndexNowFailureReason and RetryAfterSeconds read the reply. The functions
 * share no state; each takes everything it needs as arguments.
 */
#include "engine/indexnow.h"

#include <time.h>

#include <charconv>
#include <limits>
#include <nlohmann/json.hpp>

#include "base/bytes.h"
#include "base/encoding.h"
#include "base/url_codec.h"
#include "engine/push_client.h"
#include "http/http_call.h"
#include "http/site_url.h"

namespace qc {
namespace {

// A key file is one short line; reading stops past this, so a page served
// at the location by mistake costs little.
constexpr std::size_t kKeyFileReadBytes = 1024;
// What the log shows of a wrong key file's content.
constexpr std::size_t kShownKeyFileBytes = 80;

// Escapes control bytes, space, DEL, non-ASCII bytes and the listed punctuation. '%' passes raw,
// so an already escaped "%20" is not escaped twice.
bool MustEscapeInUrl(unsigned char byte) {
  if (byte <= 0x20 || byte >= 0x7f) return true;
  return std::string_view("\"<>\\^`{|}").find(static_cast<char>(byte)) != std::string_view::npos;
}

// What a wrong key file held, as one short printable line.
Text ShownContent(std::string_view content) {
  // Control bytes become spaces so the log line stays one line. A 100-byte content shows as its
  // first 80 bytes followed by "...".
  Text shown;
  for (const char c : content.substr(0, kShownKeyFileBytes)) {
    const auto byte = static_cast<unsigned char>(c);
    shown += byte < 0x20 || byte == 0x7f ? ' ' : c;
  }
  if (content.size() > kShownKeyFileBytes) shown += "...";
  return shown;
}

// The path of an absolute URL: from the first '/' after the host up to the
// query or fragment; "/" when there is none.
std::string_view UrlPath(std::string_view url) {
  // With no scheme the result is empty, not "/", so such a URL lies in no folder.
  const auto scheme = url.find("://");
  if (scheme == std::string_view::npos) return {};
  url.remove_prefix(scheme + 3);
  const auto slash = url.find_first_of("/?#");
  if (slash == std::string_view::npos || url[slash] != '/') return "/";
  url.remove_prefix(slash);
  return url.substr(0, url.find_first_of("?#"));
}

std::string_view WithoutByteOrderMark(std::string_view text) {
  // The BOM is removed before trimming, so a key file saved with a BOM still matches the key.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  return text;
}

}  // namespace

// Disabled settings are never checked. The key is tested first, and only the host of the key
// location is compared with the site's, ignoring ASCII case; scheme and port may differ.
std::optional<Text> IndexNowSettingsProblem(const IndexNowValues& values, std::string_view site) {
  if (!values.enabled) return std::nullopt;
  if (!IsValidIndexNowKey(values.key)) return InvalidIndexNowKeyMessage();
  if (!values.keyLocation.empty()) {
    const auto location = ParseAbsoluteUrl(values.keyLocation);
    const auto own = ParseSiteAddress(site);
    // An unparsable location and an unparsable site address give the same message.
    if (!location || location->userInfo || !own || !EqualsIgnoringAsciiCase(location->host, own->host)) {
      return Utf8ToText("IndexNow密钥文件地址须为本站主机上的http(s)地址！");
    }
  }
  if (!values.endpoint.empty()) {
    const auto endpoint = ParseAbsoluteUrl(values.endpoint);
    if (!endpoint || endpoint->userInfo) return Utf8ToText("IndexNow接口地址须为http(s)地址！");
  }
  return std::nullopt;
}

// A set location is returned unchanged. Otherwise the site's origin is followed by "/" + key +
// ".txt", or the result is empty when the site address cannot be parsed.
Text IndexNowKeyLocation(const IndexNowValues& values, std::string_view site) {
  if (!values.keyLocation.empty()) return values.keyLocation;
  const auto parts = ParseSiteAddress(site);
  if (!parts) return {};
  return OriginText(*parts) + "/" + values.key + ".txt";
}

Text IndexNowEndpoint(const IndexNowValues& values) {
  return values.endpoint.empty() ? Text(kDefaultIndexNowEndpoint) : values.endpoint;
}

KeyFileCheck CheckKeyFile(const Text& location, const Text& key, int deadlineMs) {
  HttpRequest request;
  request.url = location;
  request.headers = DefaultRequestHeaders();
  // The key file lives on the owner's own site, which is read as the crawl
  // reads it: whatever its certificate.
  request.verifyPeer = false;
  request.deadlineMs = deadlineMs;
  std::size_t seen = 0;
  // Counts the bytes as they arrive and reports the body complete once more than kKeyFileReadBytes
  // have come. The body is cut back to that limit below.
  request.bodyComplete = [&seen](std::string_view piece) { return (seen += piece.size()) > kKeyFileReadBytes; };
  const HttpResponse reply = HttpCall(request);
  const Text where = Utf8ToText("IndexNow密钥文件【") + location + Utf8ToText("】");
  const Text skipped = Utf8ToText("，本次不提交到IndexNow");
  // Status 0 means no reply, and the client's error text is shown in place of a code.
  if (reply.status == 0) return {false, where + Utf8ToText("无法访问（") + reply.error + Utf8ToText("）") + skipped};
  if (reply.status != 200) {
    return {false, where + Utf8ToText("返回状态码" + std::to_string(reply.status) + "，未找到密钥") + skipped};
  }
  const std::string_view body = std::string_view(reply.body).substr(0, kKeyFileReadBytes);
  const std::string_view found = TrimWhitespace(WithoutByteOrderMark(body));
  // After trimming, the match is exact and case-sensitive.
  if (found == key) return {true, {}};
  if (found.empty()) return {false, where + Utf8ToText("内容为空，与密钥不符") + skipped};
  return {false, where + Utf8ToText("内容为【") + ShownContent(found) + Utf8ToText("】，与密钥不符") + skipped};
}

std::string IndexNowUrl(std::string_view url) {
  return PercentEscapeWhere(TextToUtf8(url), MustEscapeInUrl);
}

std::string IndexNowKeyFolder(std::string_view keyLocation) {
  const std::string location = IndexNowUrl(keyLocation);
  const std::string_view path = UrlPath(location);
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string("/") : std::string(path.substr(0, slash + 1));
}

// This is a plain prefix test on the path, so URLs compare correctly only when escaped as the
// folder was.
bool IndexNowUrlInFolder(std::string_view url, std::string_view folder) { return UrlPath(url).starts_with(folder); }

std::vector<std::string> IndexNowBodies(std::string_view host, std::string_view key, std::string_view keyLocation,
                                        const std::vector<std::string>& urls, std::size_t limit) {
  std::vector<std::string> bodies;
  // A limit of 0 means kIndexNowBatchLimit. With 25 URLs and a limit of 10 there are three bodies
  // of 10, 10 and 5 URLs, and no URLs give no bodies.
  if (limit == 0) limit = kIndexNowBatchLimit;
  for (std::size_t first = 0; first < urls.size(); first += limit) {
    // ordered_json keeps host, key, keyLocation and urlList in the order they are set.
    nlohmann::ordered_json body;
    body["host"] = TextToUtf8(host);
    body["key"] = std::string(key);
    body["keyLocation"] = IndexNowUrl(keyLocation);
    auto& list = body["urlList"] = nlohmann::ordered_json::array();
    for (std::size_t i = first; i < urls.size() && i < first + limit; ++i) list.push_back(urls[i]);
    // Invalid UTF-8 in a host cannot stop a submission: it is replaced.
    bodies.push_back(body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
  }
  return bodies;
}

IndexNowReply PostIndexNow(const Text& endpoint, const std::string& body, int timeoutSeconds, int deadlineMs) {
  HttpRequest request;
  request.method = "POST";
  request.url = endpoint;
  request.headers = DefaultRequestHeaders();
  request.headers.emplace_back("Content-Type", "application/json; charset=utf-8");
  // The body is UTF-8 already (ASCII, its URLs escaped): sent as it is.
  request.body = body;
  request.verifyPeer = true;
  // A 307 or 308 would send the key and the URLs on to another host.
  request.followRedirects = false;
  request.deadlineMs = PushDeadlineMs(timeoutSeconds, deadlineMs);
  const HttpResponse reply = HttpCall(request);
  IndexNowReply result;
  result.status = reply.status;
  if (reply.status == 0) result.error = reply.error;
  // The raw header is kept for RetryAfterSeconds to read.
  result.retryAfter = reply.Header("Retry-After");
  return result;
}

IndexNowAnswer ReadIndexNowReply(const IndexNowReply& reply) {
  // 429 is kept apart from other failures so the caller can wait. No reply and any 5xx both count
  // as server trouble, and all other statuses fail.
  if (reply.status == 200 || reply.status == 202) return IndexNowAnswer::Accepted;
  if (reply.status == 429) return IndexNowAnswer::TooManyRequests;
  if (reply.status == 0 || reply.status >= 500) return IndexNowAnswer::ServerTrouble;
  return IndexNowAnswer::Failed;
}

Text IndexNowFailureReason(const IndexNowReply& reply) {
  if (reply.status == 0) return Utf8ToText("IndexNow: 无应答（") + reply.error + Utf8ToText("）");
  const std::string code = "IndexNow " + std::to_string(reply.status);
  switch (reply.status) {
    case 400: return code + ": bad request";
    case 403: return code + ": key not valid";
    case 422: return code + ": URLs do not belong to the host or the key does not match";
    case 429: return code + ": too many requests";
    default: break;
  }
  return reply.status >= 500 ? code + ": server error" : code;
}

// The value is either whole delay-seconds or an HTTP date. "120" gives 120, a date already past
// gives 0, and text that is neither gives nullopt.
std::optional<long long> RetryAfterSeconds(std::string_view value, long long nowUnix) {
  value = TrimWhitespace(value);
  if (value.empty()) return std::nullopt;
  long long seconds = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), seconds);
  // The whole value must be digits. from_chars would accept "-5", so the sign is tested here; the
  // value then falls through to the date parse, which fails.
  if (end == value.data() + value.size() && value.front() != '-') {
    // A wait too long to count is longer than any wait taken.
    if (error == std::errc::result_out_of_range) return std::numeric_limits<long long>::max();
    if (error == std::errc()) return seconds;
  }
  // An HTTP date: "Sun, 06 Nov 1994 08:49:37 GMT".
  struct tm fields {};
  const std::string text(value);
  const char* rest = strptime(text.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &fields);
  if (!rest || *rest != '\0') return std::nullopt;
  // timegm reads the fields as UTC, which matches the "GMT" of the format.
  const long long at = timegm(&fields);
  return at > nowUnix ? at - nowUnix : 0;
}

}  // namespace qc
