#include "engine/page_fetcher.h"

#include "engine/request_pool.h"

namespace qc {

PageFetcher::PageFetcher(SiteCrawler& crawler, RequestPool& pool) : crawler_(crawler), pool_(pool) {}

void PageFetcher::Expect(const std::vector<Text>& urls) {
  // What the last pass left in flight finishes on its own, unread.
  ahead_.clear();
  expected_ = urls;
  next_ = 0;
  FillAhead();
}

void PageFetcher::FillAhead() {
  const std::size_t width = static_cast<std::size_t>(pool_.width());
  while (ahead_.size() < width && next_ + ahead_.size() < expected_.size()) {
    const Text url = expected_[next_ + ahead_.size()];
    ahead_.push_back(pool_.Run([&crawler = crawler_, url] { return crawler.FetchPage(url); }));
  }
}

PageReply PageFetcher::Take(std::string_view url) {
  std::size_t at = next_;
  while (at < expected_.size() && expected_[at] != url) ++at;
  if (at == expected_.size()) return crawler_.FetchPage(url);
  // Entries the pass no longer checks (met meanwhile, say) are passed over.
  for (; next_ < at; ++next_) {
    if (!ahead_.empty()) ahead_.pop_front();
  }
  FillAhead();
  std::future<PageReply> reply = std::move(ahead_.front());
  ahead_.pop_front();
  ++next_;
  FillAhead();
  try {
    return reply.get();
  } catch (const std::future_error&) {
    return {};  // the pool closed first: no reply, as for a request given up
  }
}

}  // namespace qc
