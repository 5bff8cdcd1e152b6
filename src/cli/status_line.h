// The console's live status line: where the task is, rewritten in place on
// a terminal. Its text and its rate are worked out here; ConsolePrinter
// draws and erases it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <deque>
#include <optional>
#include <string>
#include <utility>

#include "app/task_events.h"

namespace qc {

// What the task's events told so far.
struct StatusFigures {
  std::optional<CrawlProgress> crawl;
  std::optional<PushCounters> push;
  std::size_t failed = 0;  // outcomes the summary counts as failures
  bool preview = false;    // a dry run: nothing is pushed
};

// One line of plain ASCII (its width is its length), e.g.
// "level 2 | checked 15/40 | accepted 12 | pushed 5/12 ok 4 failed 1 | 8.3 req/s | 0:12",
// cut to `width` columns (0: no limit).
std::string FormatStatusLine(const StatusFigures& figures, double perSecond, std::chrono::seconds elapsed,
                             std::size_t width);

// Requests per second over the last few seconds, from a running total.
class RequestRate {
 public:
  using Clock = std::chrono::steady_clock;
  explicit RequestRate(Clock::duration window = std::chrono::seconds(5)) : window_(window) {}
  // The rate at `now`, when `total` requests have been made since the start.
  double At(Clock::time_point now, std::size_t total);

 private:
  Clock::duration window_;
  std::deque<std::pair<Clock::time_point, std::size_t>> samples_;
};

// The columns of the terminal behind `stream`; 0 when it is none.
std::size_t TerminalColumns(FILE* stream);

}  // namespace qc
