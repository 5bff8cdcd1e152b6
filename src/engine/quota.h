// The quota test: the crawl stops once pushList holds as many URLs as the
// quota says.
#pragma once

#include <cstddef>

namespace qc {

struct AppState;

// Sets the stop flag when the size of pushList, plus `pending` URLs the
// worker has accepted but not yet added to it, has reached the quota
// (state.quota; an empty quota or a non-number counts as 0). Safe on any
// thread while the worker fills pushList.
void ApplyQuotaTest(AppState& state, std::size_t pending = 0);

// True when `value` reaches `level`, with the tolerance the depth and quota
// tests use (so 2.5 reaches 2 but not 3).
bool Reaches(double value, double level);

}  // namespace qc
