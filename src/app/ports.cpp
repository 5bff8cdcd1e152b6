/*
 * Builds the main window's fixed texts and the labels made from them. Each text is converted from
 * UTF-8 to a GBK Text once, on first use. CaptionOf, CounterTextsOf and CrawlCountText combine
 * those texts with the task state and the counters.
 */
#include "app/ports.h"

#include <string>

#include "app/date_time.h"
#include "base/encoding.h"

namespace qc {
double SystemClock::Now() const { return OleDateNow(); }

// A function-local static is converted on the first call only; later calls return a reference to
// the same Text.
#define QC_WINDOW_TEXT(name, utf8)          \
  const Text& name() {                      \
    static const Text text = Utf8ToText(utf8); \
    return text;                            \
  }

QC_WINDOW_TEXT(CaptionIdle, "开始")
QC_WINDOW_TEXT(CaptionCrawling, "停止采集开始推送")
QC_WINDOW_TEXT(CaptionPushing, "停止推送")
QC_WINDOW_TEXT(CrawlCountTag, "爬虫获取URL数：%s")
QC_WINDOW_TEXT(ProgressTag, "提交URL进度：")
QC_WINDOW_TEXT(SuccessTag, "推送成功条数：")
QC_WINDOW_TEXT(SubmittedTag, "推送条数：")
QC_WINDOW_TEXT(RemainTag, "所剩配额数量：")
QC_WINDOW_TEXT(WindowCaptionTag, "Quillcast 版本：%s")

#undef QC_WINDOW_TEXT

const Text& CaptionOf(TaskState state) {
  // Idle breaks out of the switch, so it and any value not listed get the idle caption.
  switch (state) {
    case TaskState::Crawling:
      return CaptionCrawling();
    case TaskState::Pushing:
      return CaptionPushing();
    case TaskState::Idle:
      break;
  }
  return CaptionIdle();
}

CounterTexts CounterTextsOf(const PushCounters& counters) {
  // Submitted appears in two labels; with 3 submitted of 10 listed, progress ends "3/10".
  const std::string submitted = std::to_string(counters.submitted);
  return {ProgressTag() + submitted + "/" + std::to_string(counters.listed),
          SuccessTag() + std::to_string(counters.succeeded), SubmittedTag() + submitted, RemainTag() + counters.remain};
}

Text CrawlCountText(int count) {
  Text label = CrawlCountTag();
  // The two characters of "%s" are replaced by the decimal count, so 42 gives the tag followed by
  // 42.
  label.replace(label.find("%s"), 2, std::to_string(count));
  return label;
}

}  // namespace qc
