#include "engine/push_client.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "base/text_search.h"
#include "base/url_codec.h"
#include "http/http_call.h"

namespace qc {
namespace {

// A query value: its UTF-8 bytes, all but the unreserved ones escaped, so
// that "&", "#" or "=" in a site or token cannot end or add a parameter.
std::string QueryValue(std::string_view text) {
  return PercentEscapeWhere(TextToUtf8(text), [](unsigned char byte) { return !IsUnreservedUrlByte(byte); });
}

using Json = nlohmann::json;

// The interface's reply is an object of numbers, texts and lists of URLs;
// a reply nested deeper than this is not its reply, and is not parsed.
constexpr int kMaxReplyDepth = 8;

// Deepest bracket nesting of a JSON text outside strings, counted up to
// just past `limit`.
int NestingDepth(std::string_view json, int limit) {
  int depth = 0;
  int deepest = 0;
  bool inString = false;
  for (std::size_t i = 0; i < json.size() && deepest <= limit; ++i) {
    const char c = json[i];
    if (inString) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '{' || c == '[') {
      deepest = std::max(deepest, ++depth);
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
  return deepest;
}

// A number as the reply's readers have always seen it: integers in full,
// other values in their shortest form ("1.5").
std::string NumberText(const Json& number) {
  if (number.is_number_integer() || number.is_number_unsigned()) return number.dump();
  const double value = number.get<double>();
  char digits[64];
  if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 1e21) {
    std::snprintf(digits, sizeof digits, "%.0f", value);
    return digits;
  }
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  return std::string(digits, end);
}

// A member as text: a string as itself, a number in decimal, a list as its
// elements' texts joined by commas, an object as "[object Object]", null
// as nothing.
std::string MemberText(const Json& value) {
  if (value.is_string()) return value.get_ref<const std::string&>();
  if (value.is_number()) return NumberText(value);
  if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
  if (value.is_object()) return "[object Object]";
  std::string joined;
  if (!value.is_array()) return joined;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (i > 0) joined += ',';
    joined += MemberText(value[i]);
  }
  return joined;
}

Text MemberText(const Json& reply, const char* name) {
  const auto member = reply.find(name);
  return member == reply.end() ? Text() : Utf8ToText(MemberText(*member));
}

// A list member element by element; an element that is not a text reads
// as the empty text.
std::vector<Text> MemberList(const Json& reply, const char* name) {
  std::vector<Text> list;
  const auto member = reply.find(name);
  if (member == reply.end() || !member->is_array()) return list;
  for (const Json& element : *member) {
    list.push_back(element.is_string() ? Utf8ToText(element.get_ref<const std::string&>()) : Text());
  }
  return list;
}

// The reply's members; every field stays empty for a body that is not a
// JSON object (invalid UTF-8, a zero byte and trailing text included).
PushResult ReadPushReply(std::string_view body) {
  PushResult result;
  if (NestingDepth(body, kMaxReplyDepth) > kMaxReplyDepth) return result;
  const Json reply = Json::parse(body, nullptr, false);
  if (!reply.is_object()) return result;
  result.remain = MemberText(reply, "remain");
  result.success = MemberText(reply, "success");
  result.not_valid = MemberText(reply, "not_valid");
  result.not_same_site = MemberText(reply, "not_same_site");
  result.message = MemberText(reply, "message");
  result.notSameSiteUrls = MemberList(reply, "not_same_site");
  result.notValidUrls = MemberList(reply, "not_valid");
  return result;
}

}  // namespace

bool JsonEndScanner::Feed(std::string_view piece) {
  for (char c : piece) {
    if (done_ || !readable_) break;
    if (inString_) {
      if (escaped_) {
        escaped_ = false;
      } else if (c == '\\') {
        escaped_ = true;
      } else if (c == '"') {
        inString_ = false;
      }
      continue;
    }
    if (c == '"' && started_) {
      inString_ = true;
    } else if (c == '{' || c == '[') {
      started_ = true;
      ++depth_;
    } else if ((c == '}' || c == ']') && started_) {
      done_ = --depth_ == 0;
    } else if (!started_ && c != ' ' && c != '\t' && c != '\r' && c != '\n') {
      // Not an object or array: leave the end to the server.
      readable_ = false;
    }
  }
  return done_;
}

PushResult PushUrls(std::string_view pushApiBase, std::string_view site, std::string_view token,
                    std::string_view urls, int timeoutSeconds, int deadlineMs) {
  // The URL carries the token: it is never logged, and the HTTP layer keeps
  // it out of its error texts.
  HttpRequest request;
  request.method = "POST";
  request.url = Text(pushApiBase) + "/urls?site=" + QueryValue(site) + "&token=" + QueryValue(token);
  // A Referer of the whole URL would carry the token on to wherever a
  // redirect leads: it names the interface alone.
  request.headers = DefaultRequestHeaders();
  request.headers.emplace_back("Referer", Text(pushApiBase) + "/urls");
  // A batch is lines of URLs, not a form: as a form body it would be parsed
  // (and by some servers refused past a few kilobytes).
  const bool batch = urls.find('\n') != std::string_view::npos;
  request.headers.emplace_back("Content-Type", batch ? "text/plain" : "application/x-www-form-urlencoded");
  request.body = TextToUtf8(urls);
  // The token must reach the interface and no one posing as it: the
  // certificate is verified, as every request's is by default.
  request.verifyPeer = true;
  request.deadlineMs = PushDeadlineMs(timeoutSeconds, deadlineMs);
  request.bodyComplete = [scanner = JsonEndScanner()](std::string_view piece) mutable { return scanner.Feed(piece); };
  const HttpResponse reply = HttpCall(request);

  PushResult result = ReadPushReply(reply.body);
  result.status = reply.status;
  if (reply.status == 0) result.error = reply.error;
  if (reply.status < 200 || reply.status > 299) result.success.clear();
  return result;
}

int PushDeadlineMs(int timeoutSeconds, int deadlineMs) {
  if (timeoutSeconds <= 0) return deadlineMs;
  return static_cast<int>(std::min<long long>(deadlineMs, timeoutSeconds * 1000LL));
}

bool IsOverQuota(const PushResult& result) { return ContainsText(result.message, "over quota"); }

}  // namespace qc
