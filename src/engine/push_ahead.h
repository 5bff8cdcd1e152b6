// The pushes of the push phase a few at a time, their replies in list order.
//
// Before the phase applies the reply for entry i, the pushes of the next
// entries (up to the pool's width in all) are sent, each with the site and
// token of the moment; the phase then takes each reply when its turn comes
// and applies it as if it had just sent it. A push sent ahead whose entry
// the phase then does not apply (today's log has it by now, the interface
// said "over quota", the phase ended) reached the interface all the same:
// its reply is kept for Drain, so that an accepted one can still be
// recorded and is never pushed again today.
#pragma once

#include <cstddef>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <vector>

#include "engine/push_client.h"

namespace qc {

class RequestPool;

class PushAhead {
 public:
  using Send = std::function<PushResult()>;
  // A null pool sends each push when it is taken. Worker thread only.
  explicit PushAhead(RequestPool* pool) : pool_(pool) {}

  // Sends ahead the pushes of entries from..count-1 not yet decided, up to
  // `limit` (0: the pool's width) in flight or unapplied from `from` on;
  // `sendFor(i)` is the push of entry i, or none when entry i is not to be
  // sent.
  void SendAhead(std::size_t from, std::size_t count, const std::function<std::optional<Send>(std::size_t)>& sendFor,
                 std::size_t limit = 0);
  // Entries below it were decided (sent ahead or passed over).
  std::size_t decided() const { return decided_; }
  // Pushes of entries from `from` on sent ahead and not taken yet.
  std::size_t Pending(std::size_t from) const;
  // Where entry i's push sent ahead is, without waiting for it.
  enum class Reply { NotSent, InFlight, Arrived };
  Reply Poll(std::size_t i);
  // The reply for entry i: the push sent ahead, else `send` now.
  PushResult Take(std::size_t i, const Send& send);
  // The reply of entry i sent ahead, once it has come; it stays here for
  // Take. Null when entry i was not sent ahead.
  const PushResult* AwaitSentAhead(std::size_t i);

  struct Unapplied {
    std::size_t entry;
    PushResult reply;
  };
  // Waits for every push sent ahead and not taken, and hands over their
  // replies in entry order (none for a push the pool dropped).
  std::vector<Unapplied> Drain();

 private:
  RequestPool* pool_;
  std::size_t decided_ = 0;  // entries below it were decided
  std::map<std::size_t, std::future<PushResult>> sent_;
  std::map<std::size_t, PushResult> arrived_;
};

}  // namespace qc
