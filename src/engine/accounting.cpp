#include "engine/accounting.h"

#include <utility>

#include "app/app_state.h"
#include "app/success_log.h"

namespace qc {

void TaskAccounts::Serve(PushTarget target, Record record, Show show) {
  record_[static_cast<std::size_t>(target)] = std::move(record);
  show_[static_cast<std::size_t>(target)] = std::move(show);
}

bool TaskAccounts::Account(PushTarget target, std::span<Completion> group, const std::function<void()>& beforeWrite) {
  const auto index = static_cast<std::size_t>(target);
  std::vector<std::string> entries;
  for (const Completion& done : group) {
    if (done.verdict.state == PushState::Pushed && !done.recorded) entries.push_back(SuccessLogEntry(list_.At(done.entry)));
  }
  // On disk before it is shown: a success the log cannot keep would be
  // pushed again tomorrow.
  std::string whyNot;
  bool written = true;
  if (!entries.empty()) {
    if (beforeWrite) beforeWrite();
    written = record_[index](entries, whyNot);
  }
  if (written) {
    for (Completion& done : group) done.recorded = done.recorded || done.verdict.state == PushState::Pushed;
  }
  std::size_t shown = 0;
  for (Completion& done : group) {
    TargetRecord& record = records_.OfEntry(done.entry).at(target);
    if (done.show != Completion::Show::AtTurn) {
      record.stage = TargetStage::Accounted;
      record.recorded = done.recorded;
      if (&group[shown] != &done) group[shown] = std::move(done);
      ++shown;
    } else if (written) {
      records_.Hold(target, done.entry, std::move(done.verdict), done.recorded);
    }
  }
  // Outcomes to hold that the log did not keep go back to their turns.
  const bool shownOk = shown == 0 || show_[index](group.first(shown), whyNot);
  return shownOk && written;
}

}  // namespace qc
