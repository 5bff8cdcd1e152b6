/*
 * Serves POST /indexnow on a loopback server. Each request's body and content type are recorded,
 * and it is answered from the scripted replies, all under one mutex so tests can read submissions
 * from their own thread.
 */
#include "support/fake_indexnow.h"

#include <nlohmann/json.hpp>

namespace qc::test {

FakeIndexNow::FakeIndexNow() {
  server_.Post("/indexnow", [this](const httplib::Request& request, httplib::Response& response) {
    Reply reply;
    {
      std::lock_guard lock(mutex_);
      submissions_.push_back({request.body, request.get_header_value("Content-Type")});
      // Submission n gets reply n, and past the end the last reply again. For example, with 2
      // replies the third submission gets `replies_[1]`. `replies_` is never empty: it starts with
      // one reply and `SetReplies` ignores an empty list.
      reply = replies_[std::min(submissions_.size(), replies_.size()) - 1];
    }
    response.status = reply.status;
    if (!reply.retryAfter.empty()) response.set_header("Retry-After", reply.retryAfter);
    // A redirect leads back here: a client that follows it posts again.
    if (reply.status >= 300 && reply.status < 400) response.set_header("Location", "/indexnow");
  });
}

void FakeIndexNow::SetReplies(std::vector<Reply> replies) {
  std::lock_guard lock(mutex_);
  submissions_.clear();
  // An empty list still clears the submissions but keeps the old replies.
  if (!replies.empty()) replies_ = std::move(replies);
}

std::vector<FakeIndexNow::Submission> FakeIndexNow::Submissions() const {
  std::lock_guard lock(mutex_);
  return submissions_;
}

std::vector<std::vector<std::string>> FakeIndexNow::UrlLists() const {
  std::vector<std::vector<std::string>> lists;
  for (const Submission& submission : Submissions()) {
    // Parses without throwing. A body that isn't JSON or lacks `urlList` still gets an empty list,
    // so indexes match `Submissions()`.
    const auto body = nlohmann::json::parse(submission.body, nullptr, false);
    std::vector<std::string>& list = lists.emplace_back();
    if (body.is_discarded() || !body.contains("urlList")) continue;
    for (const auto& url : body["urlList"]) list.push_back(url.get<std::string>());
  }
  return lists;
}

}  // namespace qc::test
