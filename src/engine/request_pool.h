// A few threads that send requests beside the task's worker.
//
// libcurl keeps connections per thread, so each thread of the pool holds
// its own connection to a host for the whole life of the pool: `width`
// threads, at most `width` connections per host, reused request after
// request. Requests queue in the order they are posted; the caller keeps
// the futures and takes the results in the order it needs them.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace qc {

class RequestPool {
 public:
  // Requests end at once, as failed, when `cancelled` answers true (it runs
  // on the pool's threads and must be cheap and thread-safe); those that
  // set no deadline of their own get `deadlineMs` (0: the default).
  RequestPool(int width, std::function<bool()> cancelled, int deadlineMs = 0);
  // Gives up the requests in flight, drops those waiting, joins.
  ~RequestPool();
  RequestPool(const RequestPool&) = delete;
  RequestPool& operator=(const RequestPool&) = delete;

  int width() const { return static_cast<int>(threads_.size()); }

  // Runs `job` on a thread of the pool. A future whose job was dropped
  // (the pool closed first) holds a broken promise.
  template <class Job>
  auto Run(Job job) -> std::future<decltype(job())> {
    using Result = decltype(job());
    auto task = std::make_shared<std::packaged_task<Result()>>(std::move(job));
    std::future<Result> future = task->get_future();
    Post([task] { (*task)(); });
    return future;
  }

 private:
  void Post(std::function<void()> job);
  void Serve();

  std::function<bool()> cancelled_;
  int deadlineMs_;
  std::atomic<bool> closing_{false};
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
};

}  // namespace qc
