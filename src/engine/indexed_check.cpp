#include "engine/indexed_check.h"

#include <algorithm>

#include "app/activity_log.h"
#include "app/app_state.h"
#include "app/ports.h"
#include "http/http_call.h"
#include "base/text_search.h"
#include "base/url_codec.h"

namespace qc {
namespace {

const Text& Marker(int which) {
  static const Text markers[] = {
      Utf8ToText("百度安全验证"),
      Utf8ToText("网络不给力，请稍后重试"),
      Utf8ToText("没有找到该URL。您可以直接访问"),
      Utf8ToText("很抱歉，没有找到与"),
      Utf8ToText("找到相关结果约0个"),
  };
  return markers[which];
}

}  // namespace

bool IsIndexed(const IndexedCheck& check, std::string_view url) {
  HttpRequest request;
  request.url = check.state.endpoints.search + "/s?wd=" + UrlEncode(url);
  request.headers = {
      {"Accept",
       "text/html,application/xhtml+xml,application/xml;q=0.9,image/webp,image/apng,*/*;q=0.8,application/"
       "signed-exchange;v=b3;q=0.9"},
      {"Accept-Language", "zh-CN,zh;q=0.9,en;q=0.8,en-GB;q=0.7,en-US;q=0.6"},
      {"User-Agent",
       "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/80.0.3987.16 "
       "Safari/537.36"},
  };
  request.deadlineMs = kIndexedQueryDeadlineMs;
  if (check.timeoutMs && *check.timeoutMs > 0) request.deadlineMs = std::min(*check.timeoutMs, request.deadlineMs);
  const HttpResponse reply = HttpCall(request);
  const int status = reply.status;
  const Text page = DecodeBytesToText(reply.body);

  // The security check and the overload page come first, whatever their
  // status: they mean the engine will not answer us for a while.
  if (ContainsText(page, Marker(0)) || ContainsText(page, Marker(1))) {
    check.state.filterIndexed.store(false);
    check.events.OnFilterIndexedOff();
    return false;
  }
  // No answer tells nothing about the URL; it is pushed rather than lost.
  if (status != 200) {
    AppendLog(check.events, check.clock, "[" + Text(url) + Utf8ToText("]收录查询失败，按未收录处理"), LogKind::Warning);
    return false;
  }
  for (int notFound = 2; notFound <= 4; ++notFound) {
    if (ContainsText(page, Marker(notFound))) return false;
  }
  return true;
}

}  // namespace qc
