#include "engine/push_ahead.h"

#include "engine/request_pool.h"

namespace qc {

void PushAhead::SendAhead(std::size_t from, std::size_t count,
                          const std::function<std::optional<Send>(std::size_t)>& sendFor) {
  if (!pool_) return;
  // Replies of entries the phase has passed are not wanted any more.
  sent_.erase(sent_.begin(), sent_.lower_bound(from));
  if (decided_ < from) decided_ = from;
  const std::size_t width = static_cast<std::size_t>(pool_->width());
  while (decided_ < count && sent_.size() < width) {
    if (auto send = sendFor(decided_)) sent_.emplace(decided_, pool_->Run(std::move(*send)));
    ++decided_;
  }
}

PushResult PushAhead::Take(std::size_t i, const Send& send) {
  const auto it = sent_.find(i);
  if (it == sent_.end()) return send();
  std::future<PushResult> reply = std::move(it->second);
  sent_.erase(it);
  try {
    return reply.get();
  } catch (const std::future_error&) {
    return {};
  }
}

}  // namespace qc
