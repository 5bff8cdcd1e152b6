/*
 * Pushes sent ahead are held in two maps keyed by entry index: sent_ holds futures still on the
 * pool, and arrived_ holds replies already read. SendAhead fills sent_, Poll and AwaitSentAhead
 * move a finished reply into arrived_, Take removes an entry from either map, and Drain empties
 * both in entry order.
 */
#include "engine/push_ahead.h"

#include <chrono>

#include "engine/request_pool.h"

namespace qc {
namespace {

std::optional<PushResult> ReplyOf(std::future<PushResult>& reply) {
  try {
    return reply.get();
  } catch (const std::future_error&) {
    return std::nullopt;  // dropped by the pool before it was sent
  }
}

}  // namespace

void PushAhead::SendAhead(std::size_t from, std::size_t count,
                          const std::function<std::optional<Send>(std::size_t)>& sendFor, std::size_t limit) {
  if (!pool_) return;
  // decided_ never moves back, so each index is offered to sendFor at most once.
  if (decided_ < from) decided_ = from;
  // Pushes of entries the phase has passed stay in flight (Drain takes
  // them); only those ahead of it count toward the width.
  const std::size_t width = limit > 0 ? limit : static_cast<std::size_t>(pool_->width());
  // For example, with from = 3, width 2, sent_ holding 1 and 4 and arrived_ holding 5, Pending(3)
  // is 2, so nothing more is sent.
  while (decided_ < count && Pending(from) < width) {
    if (auto send = sendFor(decided_)) sent_.emplace(decided_, pool_->Run(std::move(*send)));
    ++decided_;
  }
}

std::size_t PushAhead::Pending(std::size_t from) const {
  return static_cast<std::size_t>(std::distance(sent_.lower_bound(from), sent_.end())) +
         static_cast<std::size_t>(std::distance(arrived_.lower_bound(from), arrived_.end()));
}

PushAhead::Reply PushAhead::Poll(std::size_t i) {
  if (arrived_.contains(i)) return Reply::Arrived;
  const auto it = sent_.find(i);
  if (it == sent_.end()) return Reply::NotSent;
  // A zero wait only tests readiness; a ready reply moves into arrived_, so later calls see
  // Arrived.
  if (it->second.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return Reply::InFlight;
  return AwaitSentAhead(i) ? Reply::Arrived : Reply::NotSent;
}

const PushResult* PushAhead::AwaitSentAhead(std::size_t i) {
  if (const auto done = arrived_.find(i); done != arrived_.end()) return &done->second;
  const auto it = sent_.find(i);
  if (it == sent_.end()) return nullptr;
  std::optional<PushResult> reply = ReplyOf(it->second);
  sent_.erase(it);
  if (!reply) return nullptr;
  // The pointer stays valid until Take or Drain erases the entry, because std::map does not move
  // its elements on insert.
  return &arrived_.emplace(i, std::move(*reply)).first->second;
}

PushResult PushAhead::Take(std::size_t i, const Send& send) {
  if (const auto done = arrived_.find(i); done != arrived_.end()) {
    PushResult reply = std::move(done->second);
    arrived_.erase(done);
    return reply;
  }
  const auto it = sent_.find(i);
  // The push was not sent ahead, so it goes out now on the calling thread.
  if (it == sent_.end()) return send();
  std::optional<PushResult> reply = ReplyOf(it->second);
  sent_.erase(it);
  return reply ? std::move(*reply) : PushResult{};
}

std::vector<PushAhead::Unapplied> PushAhead::Drain() {
  // Each future is waited on, so Drain blocks until every push in flight ends.
  for (auto& [entry, reply] : sent_) {
    if (std::optional<PushResult> result = ReplyOf(reply)) arrived_.emplace(entry, std::move(*result));
  }
  sent_.clear();
  std::vector<Unapplied> replies;
  for (auto& [entry, reply] : arrived_) replies.push_back({entry, std::move(reply)});
  arrived_.clear();
  return replies;
}

}  // namespace qc
