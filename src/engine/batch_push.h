// Batch pushing: up to 2,000 URLs per request, newline-separated, with the
// same per-URL verdicts as pushing them one at a time. A success is only
// ever claimed where the interface confirmed it: a batch whose `success`
// does not equal the number of URLs it did not list as rejected is pushed
// again one URL at a time.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

#include "engine/push_outcome.h"

namespace qc {

struct PushResult;

// The most URLs the interface takes in one request.
inline constexpr std::size_t kBatchLimit = 2000;

// Sends `urls` (one URL, or several joined by "\n") to the push interface.
using PushSender = std::function<PushResult(std::string_view urls)>;

// Pushes `urls` (at most kBatchLimit, none empty) as one request; one
// verdict per URL, in order. An error reply fails every URL with its
// reason. `overQuota` is set when the interface said "over quota"; URLs
// left after that (in the one-at-a-time retry) are not sent. `stopped` is
// asked before every retry push; URLs left then are not sent either.
std::vector<UrlVerdict> PushBatch(const std::vector<Text>& urls, const PushSender& send, std::string_view token,
                                  bool& overQuota, const std::function<bool()>& stopped = {});

}  // namespace qc
