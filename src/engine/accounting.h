// The one step every outcome of a task passes through, at every push
// target: the target's daily log takes the successes (those of a group in
// one append and one sync), each URL's record learns its outcome, and the
// target's lines, counters and events show it. Outcomes known before a
// URL's turn (pushes sent during the crawl) are recorded at once and held
// in the URL's record; the push phase shows them at the turn, so that the
// log keeps list order without a queue of its own. Worker thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/push_outcome.h"
#include "engine/url_records.h"

namespace qc {

// What one URL of pushList came to at one target.
struct Completion {
  // When it is shown.
  enum class Show : std::uint8_t {
    Now,        // at its turn: lines, counters, event
    AtTurn,     // later: held in its record until its turn
    Unapplied,  // never (sent ahead of a phase that ended): recorded, or named when that fails
    EventOnly,  // its outcome event alone (a URL left unsent when the phase ended)
  };
  explicit Completion(std::size_t entry, UrlVerdict verdict = {}, Show show = Show::Now)
      : entry(entry), verdict(std::move(verdict)), show(show) {}

  std::size_t entry;  // its pushList entry (1-based)
  UrlVerdict verdict;
  Show show;
  bool recorded = false;  // a success in the target's daily log (set by Account)
};

class TaskAccounts {
 public:
  // Writes `entries` to the target's daily log (one append, one sync);
  // false, with the system's reason in `whyNot`, when it did not.
  using Record = std::function<bool(const std::vector<std::string>& entries, std::string& whyNot)>;
  // Shows `group` (lines, counters, events), given why its successes could
  // not be recorded (empty when they were); false ends the target's phase.
  using Show = std::function<bool(std::span<Completion> group, const std::string& whyNot)>;

  TaskAccounts(UrlRecords& records, const UrlList& list) : records_(records), list_(list) {}

  // How `target` records and shows its outcomes (its phase's).
  void Serve(PushTarget target, Record record, Show show);

  // The accounting of `group`, outcomes of one target: its successes not
  // yet recorded go to the daily log together (`beforeWrite` runs first,
  // when there is a write), then each is held or shown as its Show says.
  // False when the phase is to end: its show said so, or outcomes to hold
  // could not be recorded (they are then left to their turns).
  bool Account(PushTarget target, std::span<Completion> group, const std::function<void()>& beforeWrite = {});

 private:
  UrlRecords& records_;
  const UrlList& list_;
  Record record_[kPushTargetCount];
  Show show_[kPushTargetCount];
};

}  // namespace qc
