// Lets another thread end a thread's requests at once, and gives them a
// default deadline.
//
// A task's worker opens a scope around the work whose requests a stop
// should cut short; the stopping thread only sets the flag the scope
// reads. Requests check it every kCancelCheckMs while they wait on the
// network, so even a stalled transfer ends promptly.
#pragma once

#include <functional>

namespace qc {

inline constexpr int kCancelCheckMs = 100;

class TransferScope {
 public:
  // While this object lives, the calling thread's requests end as failed
  // ("the request was aborted") once `cancelled` answers true; requests
  // with no deadline of their own get `deadlineMs` (0: the built-in
  // default). `cancelled` runs on this thread and must be cheap. Scopes
  // nest; the innermost one counts.
  explicit TransferScope(std::function<bool()> cancelled, int deadlineMs = 0);
  ~TransferScope();
  TransferScope(const TransferScope&) = delete;
  TransferScope& operator=(const TransferScope&) = delete;

  // The calling thread's innermost scope, or null.
  static const TransferScope* Current();

  bool Cancelled() const { return cancelled_ && cancelled_(); }
  int deadlineMs() const { return deadlineMs_; }

 private:
  std::function<bool()> cancelled_;
  int deadlineMs_;
  const TransferScope* outer_;
};

}  // namespace qc
