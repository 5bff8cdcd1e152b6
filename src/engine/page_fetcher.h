// The crawl's requests a few at a time, their results in list order.
//
// A filter pass names the URLs it is about to check (Expect); the fetcher
// keeps up to the pool's width of them in flight ahead of the pass, and
// the pass takes each reply when its turn comes (Take), so that its log
// lines, its order and its stop tests are those of one request at a time.
// Replies the pass does not take (a stop, the quota, an entry it no longer
// needs to check) are dropped unread.
#pragma once

#include <cstddef>
#include <deque>
#include <future>
#include <string_view>
#include <vector>

#include "engine/site_crawler.h"

namespace qc {

class RequestPool;

class PageFetcher final : public PageSource {
 public:
  // Both must outlive the fetcher. Worker thread only.
  PageFetcher(SiteCrawler& crawler, RequestPool& pool);

  void Expect(const std::vector<Text>& urls) override;
  // The reply for `url`: the one fetched ahead when `url` is among those
  // expected (those before it are passed over), else a request now.
  PageReply Take(std::string_view url) override;

 private:
  void FillAhead();

  SiteCrawler& crawler_;
  RequestPool& pool_;
  std::vector<Text> expected_;
  std::size_t next_ = 0;                        // the first expected URL not yet taken
  std::deque<std::future<PageReply>> ahead_;    // expected_[next_], expected_[next_ + 1], ...
};

}  // namespace qc
