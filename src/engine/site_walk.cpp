#include "engine/site_walk.h"

#include <iterator>
#include <unordered_set>
#include <utility>

#include "app/app_state.h"
#include "base/encoding.h"
#include "engine/extras.h"
#include "engine/quota.h"
#include "engine/site_crawler.h"

namespace qc {

SiteWalk::SiteWalk(AppState& state, UrlRecords& records, SiteCrawler& crawler, TaskExtras& extras,
                   std::function<void(std::string_view)> log)
    : state_(state), records_(records), crawler_(crawler), extras_(extras), log_(std::move(log)) {}

void SiteWalk::Clear() {
  walk_ = {};
  for (auto& met : metAt_) met = {};
}

SiteWalk::WalkPage& SiteWalk::PageOf(std::string_view url, std::uint32_t* number) {
  const std::uint32_t page = state_.pushList.Keep(url);
  if (page >= walk_.size()) walk_.resize(page + 1);
  if (number) *number = static_cast<std::uint32_t>(page);
  return walk_[page];
}

void SiteWalk::Run(double depth) {
  Clear();
  depth_ = depth;
  TextArray levels[kDeepestLevel + 1];  // levels[1..5]: the pages found at each level
  const std::size_t before = state_.crawledUrls.Count();
  extras_.SeedFromSitemaps(state_.crawledUrls);
  for (std::size_t i = before + 1; i <= state_.crawledUrls.Count(); ++i) {
    records_.Of(state_.crawledUrls.At(i)).found = FoundIn::Sitemap;
  }
  crawler_.CollectHomeLinks(state_.crawledUrls, true);
  log_(Utf8ToText("开始过滤URL！"));
  FilterReport home;
  BeginPass(1);
  crawler_.FilterList(state_.crawledUrls, true, &home);
  Gather(state_.crawledUrls);
  extras_.WalkPushedBefore(1, state_.crawledUrls, home);
  for (const Text& url : home.pages) {
    std::uint32_t page = 0;
    PageOf(url, &page);
    Meet(page, 1);
  }
  log_(Utf8ToText("URL过滤完成"));

  if (Reaches(Depth(), 1)) {
    const std::size_t count = state_.crawledUrls.Count();
    for (std::size_t i = 1; i <= count; ++i) {
      if (crawler_.StopRequested()) break;
      log_(Utf8ToText("开始深度抓取URL"));
      const Text page = state_.crawledUrls.At(i);
      VisitPage(page, 1, levels[1]);
      log_(Utf8ToText("正在深度抓取URL"));
      if (Reaches(Depth(), 2)) CrawlLevel(2, levels);
    }
    WalkShallower();
  }
}

void SiteWalk::Gather(const TextArray& urls) {
  for (const Text& url : urls) {
    UrlRecord& record = records_.Of(url);
    if (record.found == FoundIn::Unknown) record.found = FoundIn::Link;
    if (state_.pushList.AppendUnique(url) && onGathered_) onGathered_();
  }
}

// Level k visits the pages level k - 1 found; it runs inside one visit of
// level k - 1, so the crawl goes depth first.
void SiteWalk::CrawlLevel(int level, TextArray* lists) {
  TextArray& parents = lists[level - 1];
  TextArray& found = lists[level];
  const std::size_t count = parents.Count();
  for (std::size_t j = 1; j <= count; ++j) {
    if (crawler_.StopRequested()) break;
    const Text page = parents.At(j);
    VisitPage(page, level, found);
    if (level < kDeepestLevel && Reaches(Depth(), level + 1)) CrawlLevel(level + 1, lists);
  }
}

// Collects the links of `page`, a page of level `level`, into `found` (the
// new pages of the site among them, which join pushList), and remembers all
// the pages of the site among them as met one level further down.
void SiteWalk::VisitPage(const Text& page, int level, TextArray& found) {
  // `found` may still hold what the previous page of this level gathered;
  // the filter drops those again, but they are no links of this page.
  const bool fetchedBefore = state_.visitedPages.Contains(page);
  TextArray own;
  crawler_.CollectPageLinks(page, own);
  // The entries of `found` from the previous page that are links of this
  // one too; every entry after them is one of this page's links. Its links
  // then move into `found`, not copied.
  std::vector<bool> sharedEarlier;
  if (fetchedBefore) {
    found.Clear();
  } else {
    RemoveDuplicates(found);
    const std::unordered_set<std::string_view> links(own.begin(), own.end());
    for (const Text& entry : found) sharedEarlier.push_back(links.contains(entry));
    std::vector<Text>& entries = found.Items();
    entries.insert(entries.end(), std::make_move_iterator(own.Items().begin()),
                   std::make_move_iterator(own.Items().end()));
    own.Clear();
    RemoveDuplicates(found);  // the earlier entries keep their places
  }
  const auto isOwnLink = [&](std::size_t place) {
    return place > sharedEarlier.size() ? !fetchedBefore : sharedEarlier[place - 1];
  };
  FilterReport report;
  BeginPass(level + 1);
  crawler_.FilterList(found, true, &report);
  Gather(found);
  extras_.WalkPushedBefore(level + 1, found, report);

  std::vector<std::uint32_t> pages;
  for (std::size_t i = 1; i <= report.pages.Count(); ++i) {
    if (!isOwnLink(report.entries[i - 1])) continue;
    std::uint32_t number = 0;
    PageOf(report.pages.At(i), &number);
    pages.push_back(number);
  }
  WalkPage& entry = PageOf(page);
  entry.walked = static_cast<std::uint8_t>(level);
  entry.pages = std::move(pages);
  entry.pages.shrink_to_fit();
  for (const std::uint32_t url : entry.pages) Meet(url, level + 1);
}

// A pass that checks pages of `level`. The walk visits every page it
// accepts when that level is within the depth: in the depth-first walk
// through CrawlLevel (or Run's loop for level 1), in WalkShallower at the
// level the page was met at, which is `level` for a page new to the task.
void SiteWalk::BeginPass(int level) {
  crawler_.SetProgressLevel(level);
  crawler_.SetAcceptedPagesVisited(level <= kDeepestLevel && Reaches(Depth(), level));
}

void SiteWalk::Meet(std::uint32_t page, int level) {
  UrlRecord& record = records_.Of(page);
  if (record.level != 0 && record.level <= level) return;
  record.level = static_cast<std::uint8_t>(level);
  if (level <= kDeepestLevel) metAt_[level].push_back(page);
}

// The depth-first walk visits a page only where it first gathers it. A page
// first met deep (through a cross link) and later at a shallower level, or
// one left out as indexed, had its links collected too deep or not at all,
// and what lies below it was never reached. Here every page met within the
// depth is walked from the shallowest level it was met at, level by level,
// so that everything within depth + 1 clicks of the home page is found.
// Links kept from a first visit serve again; only a page never fetched in
// this task is fetched. New pages join pushList after those of the
// depth-first walk, in the order met.
void SiteWalk::WalkShallower() {
  for (int level = 1; level <= kDeepestLevel; ++level) {
    if (!Reaches(Depth(), level)) return;
    // Walking level `level` meets pages at level + 1 only: this list stays.
    const std::vector<std::uint32_t>& met = metAt_[level];
    for (std::size_t i = 0; i < met.size(); ++i) {
      const std::uint32_t number = met[i];
      WalkPage& entry = walk_[number];
      if (records_.Of(number).level != level || (entry.walked != 0 && entry.walked <= level)) continue;
      if (crawler_.StopRequested()) return;
      if (entry.walked == 0) {
        TextArray found;
        VisitPage(Text(state_.pushList.Kept(number)), level, found);
        continue;
      }
      entry.walked = static_cast<std::uint8_t>(level);
      const std::vector<std::uint32_t> pages = entry.pages;
      for (const std::uint32_t url : pages) Meet(url, level + 1);
    }
  }
}

}  // namespace qc
