#include "base/wake_event.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

namespace qc {

WakeEvent::WakeEvent() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

WakeEvent::~WakeEvent() {
  if (fd_ >= 0) ::close(fd_);
}

void WakeEvent::Wake() const noexcept {
  const std::uint64_t one = 1;
  if (fd_ >= 0) static_cast<void>(::write(fd_, &one, sizeof one));
}

void WakeEvent::Clear() const {
  std::uint64_t count = 0;
  if (fd_ >= 0) static_cast<void>(::read(fd_, &count, sizeof count));
}

bool WakeEvent::WaitUntil(std::chrono::steady_clock::time_point deadline, const std::function<bool()>& done) const {
  using std::chrono::milliseconds;
  for (;;) {
    if (done()) return true;
    const auto left = std::chrono::ceil<milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    // Without an event (no descriptor left) the wait still ends on time;
    // `done` is then read once a second.
    const long long timeout = std::min<long long>(left.count(), fd_ >= 0 ? left.count() : 1000);
    pollfd entry{fd_, POLLIN, 0};
    // A wake-up from before this task, or one another flag raised, is
    // taken and `done` read again.
    if (::poll(&entry, fd_ >= 0 ? 1 : 0, static_cast<int>(std::min<long long>(timeout, 1 << 30))) > 0) Clear();
  }
}

}  // namespace qc
