/*
 * Stops the crawl once published plus pending URLs reach the quota.
 */
#include "engine/quota.h"

#include "app/app_state.h"

namespace qc {

// The tolerance absorbs rounding, so 2.99999995 reaches 3.
bool Reaches(double value, double level) { return value - level >= -0.0000001; }

void ApplyQuotaTest(AppState& state, std::size_t pending) {
  const double quota = state.quota.load();
  if (Reaches(static_cast<double>(state.pushList.PublishedCount() + pending), quota)) state.stopRequested.store(1);
}

}  // namespace qc
