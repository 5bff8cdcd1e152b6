// The task's optional features of the [Extras] settings, kept apart from
// the walk: the push history across days, the sitemap seed and output, and
// the robots rules. The task calls these at a few fixed points; with every
// option off each call does nothing and the task behaves as without them.
//
// Worker thread only, except where said.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <unordered_set>

#include "app/extras_settings.h"
#include "app/ports.h"
#include "app/push_history.h"
#include "engine/robots_directives.h"
#include "engine/robots_rules.h"
#include "engine/url_decision.h"
#include "engine/site_crawler.h"

namespace qc {

struct AppState;


class HttpClient;

// All the sitemaps of a task are read within this time together: an index
// naming a thousand slow files costs a minute, not a thousand deadlines.
inline constexpr int kSitemapsDeadlineMs = 60000;

class TaskExtras {
 public:
  TaskExtras(AppState& state, const Ports& ports, SiteCrawler& crawler);

  // The time all sitemaps of a task may take together (0: kSitemapsDeadlineMs).
  void SetSitemapsDeadline(int milliseconds) { sitemapsDeadlineMs_ = milliseconds > 0 ? milliseconds : kSitemapsDeadlineMs; }

  // Where the accepted URLs of each task are written as a sitemap (empty:
  // nowhere). Before the task starts.
  void SetSitemapOutput(std::string path) { sitemapOutput_ = std::move(path); }
  // Whether the last task could not write its sitemap.
  bool SitemapWriteFailed() const { return !sitemapFailure_.empty(); }
  // Why it could not be written (the system's words); empty when it was.
  const std::string& SitemapWriteFailure() const { return sitemapFailure_; }

  // The task's start (inside its transfer scope): takes the task's options,
  // loads the push history, fetches robots.txt once, and sets the
  // crawler's hooks.
  void Begin(const ExtrasValues& options);
  // Appends the URLs of the site's sitemaps to `links`, before the home
  // page's links join them (sitemap option on).
  void SeedFromSitemaps(TextArray& links);
  // After a filter pass that gathered pages of `level`: the pages it left
  // out as pushed before, met for the first time in this task, join `kept`
  // where the pass met them, so that the walk visits them as it would a
  // new page. The push list does not get them.
  void WalkPushedBefore(int level, TextArray& kept, const FilterReport& report);
  // The crawl is over: the history's line per level, the sitemap output.
  void EndOfCrawl();
  // The task's end: the crawler's hooks removed.
  void End();

 private:
  void Log(std::string_view message, LogKind kind = LogKind::Info);
  // `deadlineMs` 0: the crawl's deadline.
  void Get(HttpClient& client, std::string_view url, int deadlineMs = 0) const;
  // robots.txt of the site: its rules, or nothing when the task is to go on
  // without them (5xx, no reply). 4xx: allow all.
  std::optional<RobotsRules> FetchRobots(bool forRules);
  bool RobotsAllow(std::string_view url, RobotsRules::Rule* refusingRule) const;
  // What the filter is to do with a URL of the site, said nowhere;
  // `refusingRule` gets the robots rule that refuses it.
  CrawlerHooks::Verdict Classify(std::string_view url, RobotsRules::Rule* refusingRule) const;
  // Classify, and the log line of a URL the robots rules refuse (once).
  CrawlerHooks::Verdict BeforeCheck(std::string_view url);
  bool AfterCheck(std::string_view url, NoindexSource noindex);
  // The crawl's one question to DecideUrl: robots.txt, noindex and, with
  // skip days and `withRecords`, the daily records. Without them it reads
  // nothing the worker changes, so any thread may ask.
  UrlDecision Decide(const UrlFacts& url, bool withRecords) const;
  // One sitemap file's locations, fetched and read; `depth` 0 for a
  // sitemap named by the site, 1 for one an index names.
  void ReadSitemap(const std::string& url, int depth, TextArray& links, int& files);
  // The sitemap file's address to fetch: cleaned as every URL is; one an
  // index names must be on the site. Empty (with a log line) otherwise.
  Text SitemapFileUrl(const std::string& url, int depth);
  // Milliseconds left of the sitemaps' time; 0 (with one log line) when it
  // is over.
  int SitemapTimeLeft();

  AppState& state_;
  Ports ports_;
  SiteCrawler& crawler_;
  std::string sitemapOutput_;
  int sitemapsDeadlineMs_ = kSitemapsDeadlineMs;
  std::chrono::steady_clock::time_point sitemapsEnd_;
  bool sitemapsTimedOut_ = false;
  bool sitemapFailed_ = false;
  std::string sitemapFailure_;

  // The running task's view of the options, taken at its start.
  int skipDays_ = 0;
  bool useSitemap_ = false;
  bool robotsActive_ = false;
  PushHistory history_;
  std::optional<RobotsRules> robots_;
  // Pages left out as pushed before that the walk has been given, and how
  // many of them each level met (levels the filter ran at, even with 0).
  std::unordered_set<Text> walkGiven_;
  std::map<int, std::size_t> skippedPerLevel_;
  // URLs refused by robots.txt and logged already in this task.
  std::unordered_set<Text> refused_;
};

}  // namespace qc
