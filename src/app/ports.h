// How the program core meets a front end: the sink its events go to, its
// message boxes and the clock. A task itself starts from a TaskSettings
// value (app/task_settings.h); nothing in the core reads or writes a
// control.
//
// Texts crossing a port are GBK, like every text of the core.
#pragma once

#include "app/task_events.h"
#include "base/text.h"

namespace qc {

enum class MessageIcon { None, Information, Warning, Error, Question };

// Message boxes: the creation steps' unusable settings file. Called on the
// thread the front end calls the core from.
class Prompter {
 public:
  virtual ~Prompter() = default;
  virtual void ShowMessage(const Text& text, const Text& title, MessageIcon icon) = 0;
  // True for Yes.
  virtual bool AskYesNo(const Text& text, const Text& title) = 0;
  // The same question with an icon beside it; a prompter that shows no
  // icons on questions asks it as AskYesNo.
  virtual bool AskYesNoWithIcon(const Text& text, const Text& title, MessageIcon icon) {
    static_cast<void>(icon);
    return AskYesNo(text, title);
  }
};

// The current local date and time as an OLE automation date (days since
// 30 December 1899, midnight; the time of day as the fraction).
class Clock {
 public:
  virtual ~Clock() = default;
  virtual double Now() const = 0;
};

// The machine's clock in the local time zone.
class SystemClock final : public Clock {
 public:
  double Now() const override;
};

// Fixed texts of the main window (GBK).
const Text& CaptionIdle();       // "开始"
const Text& CaptionCrawling();   // "停止采集开始推送"
const Text& CaptionPushing();    // "停止推送"
const Text& CrawlCountTag();     // "爬虫获取URL数：%s"
const Text& ProgressTag();       // "提交URL进度："
const Text& SuccessTag();        // "推送成功条数："
const Text& SubmittedTag();      // "推送条数："
const Text& RemainTag();         // "所剩配额数量："
const Text& WindowCaptionTag();  // "Quillcast 版本：%s"

// The start button's caption in each state.
const Text& CaptionOf(TaskState state);

// The four counter labels' texts.
struct CounterTexts {
  Text progress;   // "提交URL进度：3/10"
  Text success;    // "推送成功条数：2"
  Text submitted;  // "推送条数：3"
  Text remain;     // "所剩配额数量：2998"
};
CounterTexts CounterTextsOf(const PushCounters& counters);
// "爬虫获取URL数：N".
Text CrawlCountText(int count);

// The three ports together, as the core takes them.
struct Ports {
  TaskEvents& events;
  Prompter& prompter;
  const Clock& clock;
};

}  // namespace qc
