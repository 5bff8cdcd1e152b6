/*
 * A fixed set of threads takes posted jobs from one shared first-in, first-out queue. Each thread
 * holds one transfer scope for its whole life. Destruction drops queued jobs and joins every
 * thread.
 */
#include "engine/request_pool.h"

#include <utility>

#include "http/transfer_scope.h"

namespace qc {

RequestPool::RequestPool(int width, std::function<bool()> cancelled, int deadlineMs)
    : cancelled_(std::move(cancelled)), deadlineMs_(deadlineMs) {
  // A width of zero or less still gets one thread, so posted jobs have somewhere to run.
  if (width < 1) width = 1;
  threads_.reserve(static_cast<std::size_t>(width));
  for (int i = 0; i < width; ++i) threads_.emplace_back([this] { Serve(); });
}

RequestPool::~RequestPool() {
  {
    std::lock_guard lock(mutex_);
    closing_.store(true);
    jobs_.clear();
  }
  wake_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void RequestPool::Post(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void RequestPool::Serve() {
  // The thread's requests see this scope: a stop or closing ends them.
  const TransferScope scope([this] { return closing_.load() || (cancelled_ && cancelled_()); }, deadlineMs_);
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return closing_.load() || !jobs_.empty(); });
      // Closing is checked before the queue, so a thread exits without taking another job.
      if (closing_.load()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job();
  }
}

}  // namespace qc
