#include "cli/run_report.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "base/encoding.h"

namespace qc {

std::vector<std::pair<std::string, int>> FailuresByReason(const std::vector<PushOutcome>& outcomes) {
  std::map<std::string, int> counts;
  for (const PushOutcome& outcome : outcomes) {
    if (IsFailure(outcome.state)) ++counts[TextToUtf8(outcome.reason)];
  }
  std::vector<std::pair<std::string, int>> sorted(counts.begin(), counts.end());
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  return sorted;
}

bool RefusedForTokenOrSite(const std::vector<PushOutcome>& outcomes) {
  bool refused = false;
  for (const PushOutcome& outcome : outcomes) {
    if (outcome.state == PushState::Pushed || outcome.state == PushState::Unrecorded) return false;
    refused = refused || outcome.kind == FailureKind::TokenOrSite;
  }
  return refused;
}

std::string RunReportJson(const RunReport& report) {
  using Json = nlohmann::ordered_json;
  Json document;
  document["start"] = report.start;
  document["end"] = report.end;
  document["site"] = report.site;
  document["options"] = {{"runDirectory", report.runDirectory}, {"depth", report.depth}, {"quota", report.quota},
                         {"filterIndexed", report.filterIndexed}, {"batch", report.batch},
                         {"dryRun", report.dryRun}};
  Json urls = Json::array();
  std::map<std::string_view, int> states;
  for (const PushOutcome& outcome : report.outcomes) {
    Json entry;
    entry["url"] = TextToUtf8(outcome.url);
    entry["state"] = PushStateName(outcome.state);
    ++states[PushStateName(outcome.state)];
    if (IsFailure(outcome.state)) entry["reason"] = TextToUtf8(outcome.reason);
    if (outcome.level > 0) entry["level"] = outcome.level;
    urls.push_back(std::move(entry));
  }
  document["urls"] = std::move(urls);
  Json byReason = Json::object();
  for (const auto& [reason, count] : FailuresByReason(report.outcomes)) byReason[reason] = count;
  document["totals"] = {{"urls", report.outcomes.size()},
                        {"pushed", states["pushed"]},
                        {"failed", states["failed"]},
                        {"already_pushed", states["already_pushed"]},
                        {"not_sent", states["not_sent"]},
                        {"would_push", states["would_push"]},
                        {"unrecorded", states["unrecorded"]},
                        {"by_reason", std::move(byReason)}};
  if (!report.messages.empty()) document["messages"] = report.messages;
  document["exit_status"] = report.exitStatus;
  // A text that is not UTF-8 (it should not happen) must not lose the report.
  return document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace qc
