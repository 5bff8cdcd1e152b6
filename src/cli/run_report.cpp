/*
 * Turns a run's push outcomes into counts and into the JSON report document. FailuresByReason and
 * TotalsOf tally failure reasons through MostFrequentFirst. RunReportJson writes the header fields
 * and one entry per URL, merged with that URL's outcomes at the further targets, then the totals,
 * the messages and the exit status, with keys kept in insertion order. RefusedForTokenOrSite reads
 * the same outcome list to tell whether nothing could be pushed.
 */
#include "cli/run_report.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "base/bytes.h"
#include "base/encoding.h"

namespace qc {

namespace {

// The map hands the pairs over sorted by reason, and stable_sort then orders by count alone, so
// equal counts keep that alphabetical order: {"a":1,"b":3,"c":1} becomes b 3, a 1, c 1.
std::vector<std::pair<std::string, int>> MostFrequentFirst(const std::map<std::string, int>& counts) {
  std::vector<std::pair<std::string, int>> sorted(counts.begin(), counts.end());
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  return sorted;
}

std::string_view TargetStateName(TargetState state) {
  switch (state) {
    case TargetState::Accepted: return "accepted";
    case TargetState::Failed: return "failed";
    case TargetState::AlreadySubmitted: return "already_submitted";
  }
  // Reached only for a value outside the three cases, which is then written as failed.
  return "failed";
}

}  // namespace

std::vector<std::pair<std::string, int>> FailuresByReason(const std::vector<PushOutcome>& outcomes) {
  std::map<std::string, int> counts;
  for (const PushOutcome& outcome : outcomes) {
    if (IsFailure(outcome.state)) ++counts[TextToUtf8(outcome.reason)];
  }
  return MostFrequentFirst(counts);
}

TargetTotals TotalsOf(const std::vector<TargetOutcome>& outcomes) {
  TargetTotals totals;
  std::map<std::string, int> counts;
  for (const TargetOutcome& outcome : outcomes) {
    if (outcome.state == TargetState::Accepted) ++totals.accepted;
    if (outcome.state == TargetState::AlreadySubmitted) ++totals.alreadySubmitted;
    if (outcome.state == TargetState::Failed) {
      ++totals.failed;
      ++counts[TextToUtf8(outcome.reason)];
    }
  }
  totals.byReason = MostFrequentFirst(counts);
  return totals;
}

// Any Pushed or Unrecorded outcome ends the check with false, wherever it stands. Otherwise the
// result is true when at least one outcome's kind is TokenOrSite. An empty list gives false.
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
  // Counts per state name. The totals below read fixed names, and operator[] gives 0 for a state
  // that never occurred.
  std::map<std::string_view, int> states;
  // Each URL's outcome at the further targets, by URL.
  std::map<std::string, Json> targets;
  // Built first so that each URL entry below finds its further targets with one lookup. A later
  // outcome for the same URL and target replaces an earlier one.
  for (const TargetOutcome& outcome : report.targetOutcomes) {
    Json at{{"state", TargetStateName(outcome.state)}};
    if (outcome.state == TargetState::Failed) at["reason"] = TextToUtf8(outcome.reason);
    targets[TextToUtf8(outcome.url)][ToLowerAscii(outcome.target)] = std::move(at);
  }
  for (const PushOutcome& outcome : report.outcomes) {
    Json entry;
    entry["url"] = TextToUtf8(outcome.url);
    entry["state"] = PushStateName(outcome.state);
    ++states[PushStateName(outcome.state)];
    if (IsFailure(outcome.state)) entry["reason"] = TextToUtf8(outcome.reason);
    if (outcome.level > 0) entry["level"] = outcome.level;
    // The URL's own target goes in first, under its lowercased name. update then adds the further
    // targets, and one with the same name would overwrite it.
    if (const auto found = targets.find(entry["url"].get<std::string>()); found != targets.end()) {
      entry["targets"] = {{ToLowerAscii(outcome.target), {{"state", PushStateName(outcome.state)}}}};
      entry["targets"].update(found->second);
    }
    urls.push_back(std::move(entry));
  }
  document["urls"] = std::move(urls);
  Json byReason = Json::object();
  for (const auto& [reason, count] : FailuresByReason(report.outcomes)) byReason[reason] = count;
  // by_reason counts only outcomes that IsFailure accepts, so not_sent or would_push entries add
  // nothing to it unless IsFailure counts them.
  document["totals"] = {{"urls", report.outcomes.size()},
                        {"pushed", states["pushed"]},
                        {"failed", states["failed"]},
                        {"already_pushed", states["already_pushed"]},
                        {"not_sent", states["not_sent"]},
                        {"would_push", states["would_push"]},
                        {"unrecorded", states["unrecorded"]},
                        {"by_reason", std::move(byReason)}};
  // The indexnow block appears only when at least one target outcome was recorded.
  if (!report.targetOutcomes.empty()) {
    const TargetTotals indexNow = TotalsOf(report.targetOutcomes);
    Json indexNowReasons = Json::object();
    for (const auto& [reason, count] : indexNow.byReason) indexNowReasons[reason] = count;
    document["totals"]["indexnow"] = {{"accepted", indexNow.accepted},
                                      {"failed", indexNow.failed},
                                      {"already_submitted", indexNow.alreadySubmitted},
                                      {"by_reason", std::move(indexNowReasons)}};
  }
  if (!report.messages.empty()) document["messages"] = report.messages;
  document["exit_status"] = report.exitStatus;
  // A text that is not UTF-8 (it should not happen) must not lose the report.
  return document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace qc
