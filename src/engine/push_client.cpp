#include "engine/push_client.h"

#include "base/text_search.h"
#include "http/http_fetch.h"
#include "base/url_codec.h"
#include "text/json_document.h"

namespace qc {
namespace {

// A query value: its UTF-8 bytes, all but the unreserved ones escaped, so
// that "&", "#" or "=" in a site or token cannot end or add a parameter.
std::string QueryValue(std::string_view text) {
  return PercentEscapeWhere(TextToUtf8(text), [](unsigned char byte) { return !IsUnreservedUrlByte(byte); });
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
  JsonDocument document;

  // The URL carries the token: it is never logged, and the HTTP layer keeps
  // it out of its error texts.
  HttpFetchOptions options;
  options.url = Text(pushApiBase) + "/urls?site=" + QueryValue(site) + "&token=" + QueryValue(token);
  options.method = HttpMethod::Post;
  // The default Referer would be the whole URL, token included, and libcurl
  // passes it on to wherever a redirect leads: name the interface alone.
  options.headers = "Referer: " + Text(pushApiBase) + "/urls";
  // A batch is lines of URLs, not a form: as a form body it would be parsed
  // (and by some servers refused past a few kilobytes).
  if (urls.find('\n') != std::string_view::npos) *options.headers += "\r\nContent-Type: text/plain";
  options.body = Text(urls);
  // The token must reach the interface and no one posing as it: unlike the
  // crawl of the owner's own site, this request never takes a certificate
  // that fails verification (peer and host name).
  options.verifyCertificates = true;
  if (timeoutSeconds > 0) options.timeoutSeconds = timeoutSeconds;
  options.deadlineMs = deadlineMs;
  options.bodyComplete = [scanner = JsonEndScanner()](std::string_view piece) mutable { return scanner.Feed(piece); };
  const HttpFetchResult reply = HttpFetch(options);

  document.Parse(DecodeBytesToText(reply.body));
  PushResult result;
  result.remain = document.GetText("remain");
  result.success = document.GetText("success");
  result.not_valid = document.GetText("not_valid");
  result.not_same_site = document.GetText("not_same_site");
  result.message = document.GetText("message");
  result.status = reply.status;
  result.error = reply.error;
  for (int i = 0; i < document.GetCount("not_same_site"); ++i) {
    result.notSameSiteUrls.push_back(document.GetElementText(i, "not_same_site"));
  }
  for (int i = 0; i < document.GetCount("not_valid"); ++i) {
    result.notValidUrls.push_back(document.GetElementText(i, "not_valid"));
  }
  if (reply.status < 200 || reply.status > 299) result.success.clear();
  return result;
}

bool IsOverQuota(const PushResult& result) { return ContainsText(result.message, "over quota"); }

}  // namespace qc
