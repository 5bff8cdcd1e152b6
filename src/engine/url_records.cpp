/*
 * Records live in a vector indexed by the list's number for each URL and grow on demand; held
 * verdicts sit in a side map keyed by target and number, moved in by Hold and out by TakeHeld.
 */
#include "engine/url_records.h"

#include <utility>

#include "app/app_state.h"

namespace qc {

UrlRecord& UrlRecords::Of(std::uint32_t number) {
  // Resizing to number + 1 makes the index valid; any skipped numbers get default records.
  if (number >= records_.size()) records_.resize(number + 1);
  return records_[number];
}

UrlRecord& UrlRecords::Of(std::string_view url, std::uint32_t* number) {
  const std::uint32_t kept = list_.Keep(url);
  if (number) *number = kept;
  return Of(kept);
}

UrlRecord& UrlRecords::OfEntry(std::size_t entry) { return Of(list_.NumberAt(entry)); }

namespace {

// Target in the high 32 bits, number in the low: IndexNow with number 5 gives 0x100000005.
std::uint64_t HeldKey(PushTarget target, std::uint32_t number) {
  return (static_cast<std::uint64_t>(target) << 32) | number;
}

}  // namespace

void UrlRecords::Hold(PushTarget target, std::size_t entry, UrlVerdict verdict, bool recorded) {
  const std::uint32_t number = list_.NumberAt(entry);
  TargetRecord& record = Of(number).at(target);
  record.stage = TargetStage::Held;
  record.recorded = recorded;
  held_.insert_or_assign(HeldKey(target, number), std::move(verdict));
}

std::optional<UrlVerdict> UrlRecords::TakeHeld(PushTarget target, std::size_t entry) {
  const auto it = held_.find(HeldKey(target, list_.NumberAt(entry)));
  if (it == held_.end()) return std::nullopt;
  UrlVerdict verdict = std::move(it->second);
  held_.erase(it);
  return verdict;
}

void UrlRecords::Clear() {
  records_ = {};
  held_ = {};
}

}  // namespace qc
