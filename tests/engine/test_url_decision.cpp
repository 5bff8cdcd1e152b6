// DecideUrl: which rule wins when several keep a URL from a target.
#include "engine/url_decision.h"

#include <gtest/gtest.h>

#include "app/push_history.h"
#include "app/success_log.h"

namespace qc {
namespace {

// Today's log holds only the pushed URL and the history holds nothing, so which of the two URLs is
// used and whether the history is passed choose the case. A record list with both the log and the
// history is the skip-days setup.
TEST(DecideUrl, EachRuleInItsOrder) {
  SuccessLog today;
  today.Assign(">http://s/today.html<");
  const PushHistory noDaysBefore;
  const std::string pushed = "http://s/today.html";
  const std::string fresh = "http://s/new.html";
  struct Case {
    const char* name;
    UrlFacts url;
    TargetRecords records;
    RunFacts run;
    UrlDecision expected;
  };
  // The expected values set a precedence: robots refusal, then noindex, then a push today, then
  // over quota, then a preview, then sending. The robots case sets every flag of the URL and the
  // run, so it must beat all the others.
  const Case cases[] = {
      {"a new URL goes out", {fresh}, {&today}, {}, UrlDecision::Send},
      {"no record read: it goes out", {pushed}, {}, {}, UrlDecision::Send},
      {"not twice on one day", {pushed}, {&today}, {}, UrlDecision::PushedToday},
      {"with skip days today's count as recent", {pushed}, {&today, &noDaysBefore}, {}, UrlDecision::PushedRecently},
      {"with skip days a new URL goes out", {fresh}, {&today, &noDaysBefore}, {}, UrlDecision::Send},
      {"robots before everything", {pushed, true, true}, {&today}, {true, true}, UrlDecision::RobotsRefused},
      {"noindex before the records", {pushed, false, true}, {&today}, {}, UrlDecision::Noindex},
      {"pushed today wins over over quota", {pushed}, {&today}, {true}, UrlDecision::PushedToday},
      {"after over quota nothing goes out", {fresh}, {&today}, {true}, UrlDecision::OverQuota},
      {"over quota wins over a preview", {fresh}, {&today}, {true, true}, UrlDecision::OverQuota},
      {"a preview sends nothing", {fresh}, {&today}, {false, true}, UrlDecision::WouldPush},
      {"a preview still tells today's", {pushed}, {&today}, {false, true}, UrlDecision::PushedToday},
  };
  for (const Case& c : cases) {
    // Each case is checked on its own, and its name marks which rule lost.
    EXPECT_EQ(DecideUrl(c.url, c.records, c.run), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace qc
