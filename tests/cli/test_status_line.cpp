// The live status line's text and its rate of requests.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "cli/status_line.h"

namespace qc {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(StatusLineTest, ShowsWhatTheEventsToldSoFar) {
  StatusFigures crawling;
  crawling.crawl = CrawlProgress{2, 15, 40, 12};
  StatusFigures pushing = crawling;
  pushing.push = PushCounters{5, 4, 12, Text("2990")};
  pushing.failed = 1;
  StatusFigures previewing = pushing;
  previewing.preview = true;
  StatusFigures pushingOnly;
  pushingOnly.push = PushCounters{0, 0, 3, Text()};

  struct Case {
    const char* name;
    StatusFigures figures;
    double perSecond;
    seconds elapsed;
    std::size_t width;
    std::string line;
  };
  const Case cases[] = {
      {"before any event", {}, 0, seconds(0), 0, "0.0 req/s | 0:00"},
      {"crawling", crawling, 8.26, seconds(72), 0, "level 2 | checked 15/40 | accepted 12 | 8.3 req/s | 1:12"},
      {"pushing", pushing, 0.04, seconds(3725), 0,
       "level 2 | checked 15/40 | accepted 12 | pushed 5/12 ok 4 failed 1 | 0.0 req/s | 1:02:05"},
      {"preview", previewing, 12, seconds(5), 0,
       "level 2 | checked 15/40 | accepted 12 | listed 5/12 pushed today 1 | 12.0 req/s | 0:05"},
      {"nothing crawled", pushingOnly, 1, seconds(1), 0, "pushed 0/3 ok 0 failed 0 | 1.0 req/s | 0:01"},
      // A narrow terminal: cut, never wrapped.
      {"narrow", crawling, 8, seconds(1), 20, "level 2 | checked 15"},
      {"wide enough", {}, 0, seconds(0), 16, "0.0 req/s | 0:00"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatStatusLine(c.figures, c.perSecond, c.elapsed, c.width), c.line) << c.name;
  }
}

// The rate is that of the last few seconds, not of the whole run: a crawl
// that slows down shows it.
TEST(StatusLineTest, TheRateIsThatOfTheLastSeconds) {
  const RequestRate::Clock::time_point start{};
  RequestRate rate(seconds(5));
  struct Step {
    milliseconds at;
    std::size_t total;
    double perSecond;
  };
  const Step steps[] = {
      {milliseconds(0), 0, 0},
      {milliseconds(100), 5, 0},  // too short a time to tell
      {milliseconds(1000), 10, 10},
      {milliseconds(2000), 30, 15},
      {milliseconds(3000), 30, 10},
      {milliseconds(5000), 30, 6},
      // Only the last 5 s count: from 1 s (10) on, then from 2 s (30) on.
      {milliseconds(6000), 90, 16},
      {milliseconds(7000), 90, 12},
  };
  for (const Step& step : steps) {
    EXPECT_DOUBLE_EQ(rate.At(start + step.at, step.total), step.perSecond) << step.at.count() << " ms";
  }
}

}  // namespace
}  // namespace qc
