// Whether one URL goes to one push target: the single place that decides.
//
// Every rule that keeps a URL from a target is an input here: robots.txt
// and a page's noindex (what the check saw), the target's own daily records
// (today's successes; with skip days, those of the days before), the stop
// that "over quota" puts on the run, and the dry run. The crawl asks it
// before a URL is checked (is it worth a request?), the push phases ask it
// at each URL's turn and before a push goes out ahead; each asks with what
// it knows at that moment, so that the same facts give the same answer
// wherever they are asked.
#pragma once

#include <string_view>

namespace qc {

class PushHistory;
class SuccessLog;

// What is known of the URL itself.
struct UrlFacts {
  std::string_view url;
  bool robotsRefused = false;  // the robots rules refuse it
  bool noindex = false;        // its page declares noindex
};

// The target's daily records, as far as the caller holds them.
struct TargetRecords {
  const SuccessLog* today = nullptr;    // today's successes (null: none read)
  const PushHistory* before = nullptr;  // the skip days before today (null: not asked)
};

// The run's side: the options and what the run has heard so far.
struct RunFacts {
  bool overQuota = false;  // the interface said "over quota" earlier in the run
  bool dryRun = false;     // a preview: nothing is sent
};

enum class UrlDecision {
  Send,            // it goes out to the target
  RobotsRefused,   // robots.txt refuses it: neither checked nor pushed
  Noindex,         // its page declares noindex: left out, its links walked
  PushedRecently,  // within the skip days (today included): walked, not pushed
  PushedToday,     // today's record of the target has it
  OverQuota,       // not sent: the quota ran out earlier in the run
  WouldPush,       // a preview's URL that a real run would send
};

UrlDecision DecideUrl(const UrlFacts& url, const TargetRecords& records, const RunFacts& run);

}  // namespace qc
