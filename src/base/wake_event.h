// A wake-up that a signal handler may send and one thread may wait for
// with a deadline: a wait for a retry, say, that a Ctrl-C must end at once.
// The waiter's condition lives beside it (atomic flags set before Wake);
// the event only cuts the wait short so the condition is read again.
#pragma once

#include <chrono>
#include <functional>

namespace qc {

class WakeEvent {
 public:
  WakeEvent();
  ~WakeEvent();
  WakeEvent(const WakeEvent&) = delete;
  WakeEvent& operator=(const WakeEvent&) = delete;

  // Async-signal-safe: one write to an eventfd.
  void Wake() const noexcept;
  // Forgets the wake-ups so far (a new task starts).
  void Clear() const;
  // Waits until `deadline`, or until `done` answers true (read first and
  // after every wake-up): true when it did.
  bool WaitUntil(std::chrono::steady_clock::time_point deadline, const std::function<bool()>& done) const;

 private:
  int fd_ = -1;
};

}  // namespace qc
