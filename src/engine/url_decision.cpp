#include "engine/url_decision.h"

#include "app/push_history.h"
#include "app/success_log.h"

namespace qc {

UrlDecision DecideUrl(const UrlFacts& url, const TargetRecords& records, const RunFacts& run) {
  if (url.robotsRefused) return UrlDecision::RobotsRefused;
  if (url.noindex) return UrlDecision::Noindex;
  // Not twice on the same day; with skip days, not within those either.
  const bool today = records.today && records.today->Contains(url.url);
  if (records.before && (today || records.before->Contains(url.url))) return UrlDecision::PushedRecently;
  if (today) return UrlDecision::PushedToday;
  // After "over quota" the interface takes nothing more today.
  if (run.overQuota) return UrlDecision::OverQuota;
  if (run.dryRun) return UrlDecision::WouldPush;
  return UrlDecision::Send;
}

}  // namespace qc
