// A stand-in for an IndexNow endpoint on 127.0.0.1: POST /indexnow with a
// JSON body, answered from a script of replies (status and Retry-After; a
// 3xx leads back to the endpoint itself),
// every submission recorded.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "support/loopback_server.h"

namespace qc::test {

class FakeIndexNow {
 public:
  struct Submission {
    std::string body;         // as received
    std::string contentType;
  };
  struct Reply {
    Reply(int code = 200, std::string retryAfterHeader = {}) : status(code), retryAfter(std::move(retryAfterHeader)) {}
    int status;
    std::string retryAfter;   // empty: no Retry-After header
  };

  // By default every submission is accepted (200).
  FakeIndexNow();
  ~FakeIndexNow() { server_.Stop(); }
  FakeIndexNow(const FakeIndexNow&) = delete;
  FakeIndexNow& operator=(const FakeIndexNow&) = delete;

  // The replies in turn from now on, the submissions so far forgotten;
  // past the end of the list, the last one again.
  void SetReplies(std::vector<Reply> replies);
  bool Start() { return server_.Start(); }
  // The endpoint: BaseUrl + "/indexnow".
  std::string Endpoint() const { return server_.Url("/indexnow"); }
  std::vector<Submission> Submissions() const;
  // The urlList of each submission, in order.
  std::vector<std::vector<std::string>> UrlLists() const;

 private:
  LoopbackServer server_;
  mutable std::mutex mutex_;
  std::vector<Submission> submissions_;
  std::vector<Reply> replies_{Reply{}};
};

}  // namespace qc::test
