// One record per URL of a task: where the walk found it, and, for each
// push target, whether it goes there and what became of it. Records are
// named by the URL's number in pushList's kept texts (the walk's own
// numbers), created when the walk first meets the URL or when it joins
// pushList, and gone with the task. Worker thread only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/push_outcome.h"
#include "engine/url_decision.h"

namespace qc {

class UrlList;

// The targets a URL is pushed to, in the order the task serves them.
enum class PushTarget : std::uint8_t { PushApi, IndexNow };
inline constexpr std::size_t kPushTargetCount = 2;

// Where the walk first found a URL.
enum class FoundIn : std::uint8_t {
  Unknown,  // not found by a walk (a URL chosen to push again)
  Sitemap,  // one of the sitemaps' locations
  Link,     // a link of the home page or of a page `level` - 1 deep
};

// What became of a URL at one target, as far as it went.
enum class TargetStage : std::uint8_t {
  Open,      // not decided yet
  Decided,   // its decision is taken; no outcome yet
  Held,      // its outcome is known, kept for its turn in the list
  Accounted  // its outcome was shown and counted
};

// `decision` and `found` are read by nothing shown yet: a URL's history
// across runs and further push targets are to be built from them.
struct TargetRecord {
  TargetStage stage = TargetStage::Open;
  UrlDecision decision = UrlDecision::Send;  // once decided
  bool recorded = false;                     // its success is in the target's daily log
};

struct UrlRecord {
  std::uint8_t level = 0;  // the shallowest crawl level it was met at; 0: not known
  FoundIn found = FoundIn::Unknown;
  std::array<TargetRecord, kPushTargetCount> targets{};
  TargetRecord& at(PushTarget target) { return targets[static_cast<std::size_t>(target)]; }
  const TargetRecord& at(PushTarget target) const { return targets[static_cast<std::size_t>(target)]; }
};

class UrlRecords {
 public:
  explicit UrlRecords(UrlList& list) : list_(list) {}
  UrlRecords(const UrlRecords&) = delete;
  UrlRecords& operator=(const UrlRecords&) = delete;

  // The record of the URL numbered `number`, created when new.
  UrlRecord& Of(std::uint32_t number);
  // The record of `url`, kept in the list's texts when new.
  UrlRecord& Of(std::string_view url, std::uint32_t* number = nullptr);
  // The record of pushList's entry `entry` (1-based).
  UrlRecord& OfEntry(std::size_t entry);

  // An outcome known before the URL's turn at the push interface (a push
  // sent during the crawl): the record holds it until the turn takes it.
  void Hold(PushTarget target, std::size_t entry, UrlVerdict verdict, bool recorded);
  // Entry `entry`'s held outcome at `target`, if any; the record then
  // waits for its accounting.
  std::optional<UrlVerdict> TakeHeld(PushTarget target, std::size_t entry);

  // The end of a task.
  void Clear();

 private:
  UrlList& list_;
  std::vector<UrlRecord> records_;  // by number in the list's kept texts
  // The verdicts of records in the Held stage: a few at a time (the pushes
  // sent ahead), so their texts are not carried by every record.
  std::unordered_map<std::uint64_t, UrlVerdict> held_;  // by target and number
};

}  // namespace qc
