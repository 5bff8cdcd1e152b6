// The crawl of one task: the home page's links (after the sitemaps'), then
// every level down to the depth, depth first, then the pass that walks the
// pages first met deep from the shallowest level they were met at. What it
// accepts joins pushList. Worker thread only.
#pragma once

#include <functional>
#include <string_view>
#include <cstdint>
#include <vector>

#include "app/text_array.h"
#include "engine/url_records.h"

namespace qc {

struct AppState;
class SiteCrawler;
class TaskExtras;

class SiteWalk {
 public:
  static constexpr int kDeepestLevel = 5;

  // What it learns of each URL (level, where found) goes to `records`.
  SiteWalk(AppState& state, UrlRecords& records, SiteCrawler& crawler, TaskExtras& extras,
           std::function<void(std::string_view message)> log);

  // The whole crawl of a task down to `depth` (a number; at most 5 counts).
  void Run(double depth);
  // Runs after each URL the walk adds to pushList (the pushes sent during
  // the crawl hear of it here); an empty function ends that.
  void SetOnGathered(std::function<void()> listener) { onGathered_ = std::move(listener); }
  // The end of a task: what the walk knew goes.
  void Clear();

 private:
  // What the walk knows of one page of the site during a task beside its
  // record (which holds the level it was met at); pages are named by their
  // number in pushList's texts.
  struct WalkPage {
    std::uint8_t walked = 0;  // the level its links were collected at; 0: not yet
    // The pages of the site among its links, kept so that walking it again
    // from a shallower level needs no second fetch.
    std::vector<std::uint32_t> pages;
  };

  // The accepted `urls` join pushList, each new one told to onGathered_.
  void Gather(const TextArray& urls);
  void CrawlLevel(int level, TextArray* lists);
  void VisitPage(const Text& page, int level, TextArray& found);
  void BeginPass(int level);
  // The page named `url`, added when new.
  WalkPage& PageOf(std::string_view url, std::uint32_t* number = nullptr);
  void Meet(std::uint32_t page, int level);
  void WalkShallower();
  double Depth() const { return depth_; }

  AppState& state_;
  UrlRecords& records_;
  SiteCrawler& crawler_;
  TaskExtras& extras_;
  std::function<void(std::string_view)> log_;
  std::function<void()> onGathered_;
  double depth_ = 0;
  // Every page the walk met is kept once, in pushList's texts (listed or
  // not): a site of 100,000 pages is named here and in the lists below by
  // that number.
  std::vector<WalkPage> walk_;                      // by number in pushList's texts
  std::vector<std::uint32_t> metAt_[kDeepestLevel + 1];  // [1..5]: pages in the order first met at that level
};

}  // namespace qc
