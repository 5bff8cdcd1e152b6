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
// URLs of later passes held as text, in bytes: far more requests than the
// window takes at a time, whatever their length.
constexpr std::size_t kPlannedBytes = 4 * 1024 * 1024;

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

void PageFetcher::Expect(std::vector<Text> urls) {
  // What the last pass expected and did not check (a stop, the quota) no
  // pass checks now: its requests finish on their own, unread.
  for (const std::string_view url : pass_) {
    if (const auto sent = sent_.find(url); sent != sent_.end()) sent_.erase(sent);
  }
  pass_.clear();
  passUrls_.clear();
  for (Text& url : urls) pass_.push_back(*passUrls_.insert(std::move(url)).first);
  later_.erase(insertAt_);
  insertAt_ = later_.insert(later_.begin(), Text());
  Fill();
}

void PageFetcher::ExpectLater(std::vector<Text> urls) {
  // A URL already waiting or sent keeps its place; one the current pass
  // checks is left out (a later pass checks it again only if it got no
  // reply, and then fetches it itself).
  for (Text& url : urls) {
    if (passUrls_.contains(url) || sent_.contains(url) || planned_.contains(url)) continue;
    plannedBytes_ += url.size();
    const auto entry = later_.insert(insertAt_, std::move(url));
    planned_.emplace(*entry, entry);
  }
  TrimPlan();
  Fill();
}

void PageFetcher::TrimPlan() {
  while (plannedBytes_ > kPlannedBytes && !planned_.empty()) {
    auto last = std::prev(later_.end());
    if (last->empty()) --last;  // the mark, never a URL
    Unplan(*last);
  }
}

void PageFetcher::Fill() {
  const std::size_t unansweredLimit = kUnansweredWidths * width_;
  for (const std::string_view url : pass_) {
    if (sent_.size() >= window_ + width_ || *unanswered_ >= unansweredLimit + width_) return;
    if (!sent_.contains(url)) Post(url);
  }
  auto next = later_.begin();
  while (sent_.size() < window_ && *unanswered_ < unansweredLimit && next != later_.end()) {
    if (next->empty()) {
      ++next;
      continue;
    }
    Post(*next++);
  }
}

void PageFetcher::Post(std::string_view url) {
  Text key(url);  // before Unplan: `url` may name the entry it drops
  Unplan(key);
  ++*unanswered_;
  auto reply = pool_.Run([&crawler = crawler_, url = key, unanswered = unanswered_] {
    const Answered answered{unanswered};
    return crawler.FetchPage(url);
  });
  sent_.emplace(std::move(key), std::move(reply));
}

void PageFetcher::Unplan(std::string_view url) {
  const auto planned = planned_.find(url);
  if (planned == planned_.end()) return;
  const auto entry = planned->second;
  plannedBytes_ -= entry->size();
  planned_.erase(planned);
  later_.erase(entry);
}

// Entries of the current pass before `url` are ones it no longer checks.
void PageFetcher::PassOver(std::string_view url) {
  if (!passUrls_.contains(url)) return;
  std::size_t at = 0;
  while (at < pass_.size() && pass_[at] != url) ++at;
  if (at == pass_.size()) return;
  for (std::size_t i = 0; i <= at; ++i) {
    if (i < at) {
      if (const auto sent = sent_.find(pass_.front()); sent != sent_.end()) sent_.erase(sent);
    }
    pass_.pop_front();
  }
}

PageReply PageFetcher::Take(std::string_view url) {
  PassOver(url);
  if (!passUrls_.contains(url)) passUrls_.insert(Text(url));
  Unplan(url);
  const auto sent = sent_.find(url);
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
