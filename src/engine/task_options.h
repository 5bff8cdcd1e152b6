// Tuning of a task that no user sets: time-outs, deadlines and the widths
// the tests and benchmarks choose.
#pragma once

#include <cstddef>
#include <optional>

#include "engine/batch_push.h"

namespace qc {

struct TaskOptions {
  // Time-out of every crawl request, all four phases (empty: the request's
  // defaults), and of every push in seconds (0: 15 s).
  std::optional<int> requestTimeoutMs;
  int pushTimeoutSeconds = 0;
  // The longest one crawl request (a page, a URL check) may take in all,
  // in milliseconds; 0: the request object's default (30 s). Pushes keep
  // their own deadline.
  int crawlDeadlineMs = 0;
  // Requests to the site, and pushes, kept in flight (their results are
  // applied in list order all the same); 1: one at a time; 0: the task's
  // settings, else the [Speed] settings ParallelRequests and ParallelPushes.
  int parallelRequests = 1;
  int parallelPushes = 1;
  // URLs per request in batch mode (at most kBatchLimit, what the interface takes).
  std::size_t batchLimit = kBatchLimit;
  // IndexNow: URLs per request (at most 10,000, what the protocol takes);
  // the length of a second when waiting to ask again (tests shorten it);
  // how many times a request goes out while the reply is 429.
  std::size_t indexNowBatchLimit = 10000;
  int indexNowSecondMs = 1000;
  int indexNowTriesOn429 = 4;
  // The longest all sitemaps of a task may take together, in milliseconds;
  // 0: kSitemapsDeadlineMs (engine/extras.h). Last, so that the callers
  // that list the fields above in order keep their meaning.
  int sitemapsDeadlineMs = 0;
};

}  // namespace qc
