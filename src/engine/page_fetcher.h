// The crawl's requests a few at a time, their results in the order the
// walk checks them.
//
// A filter pass names the URLs it is about to check (Expect); while it runs,
// each page it accepts and the walk will visit names the URLs its own pass
// will check (ExpectLater). The fetcher keeps the pool busy with both, the
// current pass's first, then the later passes' in walk order, and each pass
// takes a reply when its turn comes (Take), so that the log lines, the
// order and the stop tests are those of one request at a time.
//
// Bounded: at most a window of requests sent and not yet taken (replies
// hold a page's links, not its body); a stop or the quota wastes at most
// that. URLs of later passes wait as text until the window has room, up to
// kPlannedBytes of them: those the walk reaches last are left out past
// that (their passes fetch them when they come), so that pages of
// thousands of long links do not hold their URLs twice over meanwhile.
// Requests not answered yet are kept to a few per thread of the pool, so
// that a page met late but checked soon (the walk is depth first: the
// pages of a page just accepted) never queues behind many of a later pass.
#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
#include <future>
#include <list>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/site_crawler.h"

namespace qc {

class RequestPool;

class PageFetcher final : public PageSource {
 public:
  // Both must outlive the fetcher. Worker thread only.
  PageFetcher(SiteCrawler& crawler, RequestPool& pool);

  void Expect(std::vector<Text> urls) override;
  void ExpectLater(std::vector<Text> urls) override;
  // The reply for `url`: the one fetched ahead when there is one (entries
  // of the current pass before it are passed over), else a request now.
  PageReply Take(std::string_view url) override;

 private:
  // Lookups by view: what the fetcher holds is named by views into the
  // one copy of each URL it keeps.
  struct ViewHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };

  void Fill();
  void Post(std::string_view url);
  void Unplan(std::string_view url);
  // Drops the URLs the walk reaches last while those waiting pass kPlannedBytes.
  void TrimPlan();
  void PassOver(std::string_view url);

  SiteCrawler& crawler_;
  RequestPool& pool_;
  std::size_t width_;
  std::size_t window_;
  // The current pass: what it expects and has not taken yet, in order, and
  // every URL it expected or took (its accepted pages are not in pushList
  // before it ends, so a later pass is told nothing of them).
  // pass_ names the URLs of passUrls_ (whose elements stay where they are).
  std::deque<std::string_view> pass_;
  std::unordered_set<Text, ViewHash, std::equal_to<>> passUrls_;
  // URLs of later passes not requested yet, in walk order, and their bytes.
  // An empty entry marks where the passes of the current pass's pages go:
  // they come right after it (the walk is depth first) and in the order
  // announced. planned_ names the entries of later_.
  std::list<Text> later_;
  std::list<Text>::iterator insertAt_;
  std::size_t plannedBytes_ = 0;
  std::unordered_map<std::string_view, std::list<Text>::iterator, ViewHash> planned_;
  std::unordered_map<Text, std::future<PageReply>, ViewHash, std::equal_to<>> sent_;  // requested, not taken
  // Requests of sent_ not answered yet; the pool's threads count them down
  // (also after the fetcher has gone).
  std::shared_ptr<std::atomic<std::size_t>> unanswered_ = std::make_shared<std::atomic<std::size_t>>(0);
};

}  // namespace qc
