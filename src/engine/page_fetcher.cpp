#include "engine/page_fetcher.h"

#include "engine/request_pool.h"

namespace qc {
namespace {

// Replies held for later passes stop at this many pool widths; the current
// pass may use one width more, so that they never leave the pass in hand
// waiting one request at a time.
constexpr std::size_t kWindowWidths = 8;
// Requests not answered yet, in pool widths (the current pass: one more).
constexpr std::size_t kUnansweredWidths = 2;

// Counts a request as answered however its job ends.
struct Answered {
  std::shared_ptr<std::atomic<std::size_t>> count;
  ~Answered() { --*count; }
};

}  // namespace

PageFetcher::PageFetcher(SiteCrawler& crawler, RequestPool& pool)
    : crawler_(crawler),
      pool_(pool),
      width_(static_cast<std::size_t>(pool.width())),
      window_(kWindowWidths * width_),
      insertAt_(later_.insert(later_.end(), Text())) {}

void PageFetcher::Expect(const std::vector<Text>& urls) {
  // What the last pass expected and did not check (a stop, the quota) no
  // pass checks now: its requests finish on their own, unread.
  for (const Text& url : pass_) sent_.erase(url);
  pass_.assign(urls.begin(), urls.end());
  passUrls_ = std::unordered_set<Text>(urls.begin(), urls.end());
  later_.erase(insertAt_);
  insertAt_ = later_.insert(later_.begin(), Text());
  Fill();
}

void PageFetcher::ExpectLater(const std::vector<Text>& urls) {
  // A URL already waiting or sent keeps its place; one the current pass
  // checks is left out (a later pass checks it again only if it got no
  // reply, and then fetches it itself).
  for (const Text& url : urls) {
    if (passUrls_.contains(url) || sent_.contains(url) || planned_.contains(url)) continue;
    planned_.emplace(url, later_.insert(insertAt_, url));
  }
  Fill();
}

void PageFetcher::Fill() {
  const std::size_t unansweredLimit = kUnansweredWidths * width_;
  for (const Text& url : pass_) {
    if (sent_.size() >= window_ + width_ || *unanswered_ >= unansweredLimit + width_) return;
    if (!sent_.contains(url)) Post(url);
  }
  auto next = later_.begin();
  while (sent_.size() < window_ && *unanswered_ < unansweredLimit && next != later_.end()) {
    if (next->empty()) {
      ++next;
      continue;
    }
    const Text url = *next++;
    Post(url);
  }
}

void PageFetcher::Post(const Text& url) {
  Unplan(url);
  ++*unanswered_;
  sent_.emplace(url, pool_.Run([&crawler = crawler_, url, unanswered = unanswered_] {
    const Answered answered{unanswered};
    return crawler.FetchPage(url);
  }));
}

void PageFetcher::Unplan(const Text& url) {
  const auto planned = planned_.find(url);
  if (planned == planned_.end()) return;
  later_.erase(planned->second);
  planned_.erase(planned);
}

// Entries of the current pass before `url` are ones it no longer checks.
void PageFetcher::PassOver(const Text& url) {
  if (!passUrls_.contains(url)) return;
  std::size_t at = 0;
  while (at < pass_.size() && pass_[at] != url) ++at;
  if (at == pass_.size()) return;
  for (std::size_t i = 0; i <= at; ++i) {
    if (i < at) sent_.erase(pass_.front());
    pass_.pop_front();
  }
}

PageReply PageFetcher::Take(std::string_view url) {
  const Text key(url);
  PassOver(key);
  passUrls_.insert(key);
  Unplan(key);
  const auto sent = sent_.find(key);
  if (sent == sent_.end()) {
    Fill();
    return crawler_.FetchPage(url);
  }
  std::future<PageReply> reply = std::move(sent->second);
  sent_.erase(sent);
  Fill();
  try {
    return reply.get();
  } catch (const std::future_error&) {
    return {};  // the pool closed first: no reply, as for a request given up
  }
}

}  // namespace qc
