// The run report of quillcast-cli --report FILE.json: one JSON document per
// run, for a script to read (cron, monitoring). Holds no token: the site,
// the options, and per URL its state, the reason of a failure and the crawl
// level it was met at.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "app/task_events.h"
#include "engine/push_outcome.h"

namespace qc {

struct RunReport {
  std::string start;  // "yyyy-MM-dd HH:mm:ss", local time
  std::string end;
  std::string site;   // UTF-8, as everything below
  std::string runDirectory;
  std::string depth;
  std::string quota;
  bool filterIndexed = false;
  bool batch = false;
  bool dryRun = false;  // the outcomes are a preview's
  std::vector<PushOutcome> outcomes;
  // What became of the URLs at IndexNow, when the run submitted to it.
  std::vector<TargetOutcome> targetOutcomes;
  std::vector<std::string> messages;  // start checks that ended the run
  int exitStatus = 0;
};

// The failures by reason (UTF-8), most frequent first, ties by reason.
std::vector<std::pair<std::string, int>> FailuresByReason(const std::vector<PushOutcome>& outcomes);

// Whether the run pushed nothing because the token or the site was refused.
bool RefusedForTokenOrSite(const std::vector<PushOutcome>& outcomes);

// A further target's outcomes counted; its failures by reason (UTF-8),
// most frequent first.
struct TargetTotals {
  int accepted = 0;
  int failed = 0;
  int alreadySubmitted = 0;
  std::vector<std::pair<std::string, int>> byReason;
};
TargetTotals TotalsOf(const std::vector<TargetOutcome>& outcomes);

// The document, UTF-8 JSON with a final line break.
std::string RunReportJson(const RunReport& report);

}  // namespace qc
