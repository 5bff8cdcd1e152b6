// The site crawler: the site being crawled, its two link collectors and
// its two checks (the URL filter and the single-URL check).
//
// Threads: SetSite runs on the thread that starts tasks and on the quota
// button's (also while a crawl runs); the collectors and FilterList run on
// the worker; the start check runs CheckSiteAddress while no task runs. The
// site fields are guarded; every operation works on one snapshot of them.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app/task_events.h"
#include "app/text_array.h"
#include "base/encoding.h"
#include "engine/robots_directives.h"
#include "http/site_url.h"

namespace qc {

struct AppState;
class HttpClient;
class TaskEvents;
class Clock;

// The link pattern the collectors use unless told otherwise; group 1 of
// each match is the link.
inline constexpr std::string_view kDefaultLinkPattern = R"(href *= *['"]*(\S+)["'])";

// The most distinct links taken from one page: the first ones, in page
// order. A page of a million links would otherwise hold hundreds of
// megabytes through the crawl; a site's real pages link to far fewer.
inline constexpr std::size_t kMaxPageLinks = 10000;
// Replies larger than this have their links read one at a time.
inline constexpr std::size_t kLargePageBytes = 1024 * 1024;
// A page's links are read this much of it at a time (to the next line
// break or tag end): a link pattern matches within such a slice.
inline constexpr std::size_t kLinkSliceBytes = 256 * 1024;

// What a filter pass met besides what it kept: every page of the site among
// the links, in pass order, whether new (kept), gathered before (already in
// pushList) or left out only because the search engine has it indexed. The
// crawl follows the links of all of them.
struct FilterReport {
  TextArray pages;
  // The place in the filtered list (from 1) of the entry each page came from.
  std::vector<std::uint32_t> entries;
  // Pages the before-check hook kept out of the push but left to walk.
  TextArray walkOnly;
};

// Optional checks of a task (engine/extras.h); an empty one checks nothing.
struct CrawlerHooks {
  enum class Verdict { Candidate, WalkOnly, Refused };
  // Asked by FilterList, before any request, for a URL of the site not
  // gathered yet. WalkOnly: not pushed, still a page to walk (pushed on an
  // earlier day). Refused: left out altogether (robots.txt).
  std::function<Verdict(std::string_view url)> beforeCheck;
  // Asked by CheckUrl for a URL it would accept, with its reply: false
  // leaves it out as an indexed one is left out (noindex).
  std::function<bool(std::string_view url, NoindexSource noindex)> afterCheck;
  // Whether a URL's check may be fetched ahead of the filter: false for
  // what beforeCheck would refuse or walk only, so that no such URL is
  // asked. Says nothing in the log.
  std::function<bool(std::string_view url)> mayFetchAhead;
  // Whether a check may follow a redirect of the site to `url` (robots.txt
  // rules hold for every hop). Any thread; says nothing in the log.
  std::function<bool(std::string_view url)> mayRedirectTo;
};

// One GET of a URL as the check makes it (redirects followed hop by hop
// while they stay on the site). The same reply answers the check and, for
// a page, gives its links: no page is fetched twice in a task.
struct PageReply {
  int status = 0;     // of the last hop; 0: no reply at all
  Text headers;       // the last reply's header lines
  TextArray links;    // with status 200: the page's links, as CollectPageLinks reads them
  bool linksCapped = false;  // the page had more than kMaxPageLinks distinct links
  Text url;           // where the last hop was served from
  NoindexSource noindex = NoindexSource::None;  // with status 200: where the page says noindex
  Text error;         // with status 0: why no reply came, in the HTTP layer's words
};

// Where the checks get their replies from when not from the network
// directly: a fetcher that runs the requests of the walk a few at a time.
// Worker thread only.
class PageSource {
 public:
  virtual ~PageSource() = default;
  // The URLs the pass about to run will ask for, in the order it will ask.
  virtual void Expect(std::vector<Text> urls) = 0;
  // The URLs the pass of a page the current pass accepted will ask for,
  // when nothing is checked before it but what the walk checks first:
  // those of the current pass, of pages announced before, and their own.
  virtual void ExpectLater(std::vector<Text> urls) = 0;
  virtual PageReply Take(std::string_view url) = 0;
};

class SiteCrawler {
 public:
  SiteCrawler(AppState& state, TaskEvents& events, const Clock& clock);
  SiteCrawler(const SiteCrawler&) = delete;
  SiteCrawler& operator=(const SiteCrawler&) = delete;

  // Reads the site's address: the scheme (any case; none means http), the
  // host without its port, the port. siteUrl keeps the address as typed
  // (blanks around it dropped). An address with no readable host takes the
  // first domain name found in it, on the scheme's default port.
  void SetSite(std::string_view url);
  Text siteUrl() const;
  Text host() const;
  Text scheme() const;
  int port() const;

  // The pattern of the collectors (the URL pattern setting).
  void SetLinkPattern(Text pattern);

  // Fetches siteUrl and appends the links found (at least 2 bytes each,
  // made absolute against siteUrl where they lead to http(s) URLs), then
  // removes repeats. Returns the count of `links`. When the home page is
  // served from another origin (after redirects), that origin is the site
  // until ForgetRedirectedSite, with a log line naming it.
  int CollectHomeLinks(TextArray& links, bool logProgress);
  // The end of a task: the next one starts from the address as typed.
  void ForgetRedirectedSite();
  // The push's site parameter for the site box's text: the text trimmed, or
  // with the origin the home page was served from, when it differed.
  Text PushSite(std::string_view siteBoxText) const;
  // The same for one page, at most once per program run: a page collected
  // before empties `links` and returns 0 without a request. Stops between
  // links when the crawl is to stop.
  int CollectPageLinks(std::string_view pageUrl, TextArray& links);

  // Whether one URL is worth pushing: same site, not in pushList, not
  // rejected before, GET status 200 with every redirect on the way within
  // the site, no filtered Content-Type and (with `filterIndexed`) not
  // indexed yet. A URL that got no reply at all is dropped without being
  // remembered as rejected.
  bool CheckUrl(std::string_view url, bool filterIndexed);
  // The site's own address before a task: as CheckUrl, except that its
  // redirects may lead to another origin (which the task then crawls).
  bool CheckSiteAddress(std::string_view url);
  // The origin the last CheckSiteAddress found the home page redirecting
  // to when the site may not move there (MayMoveSiteTo): another domain, or
  // from https to http. That redirect is not followed. Empty when there
  // was none.
  Text RefusedHomeRedirect() const;
  // Why the last CheckSiteAddress got no reply at all (the HTTP layer's
  // words: kTimedOutError, kRefusedError...); empty when a reply came.
  Text SiteCheckError() const;
  // Keeps the links that are pages of the site and pass CheckUrl, as
  // absolute URLs, logging "过滤URL【i/n】" per entry. With `filter` false it
  // only removes repeats. Returns the count of `links`. With a `report`, the
  // pages of the site the pass met are appended to it.
  int FilterList(TextArray& links, bool filter = true, FilterReport* report = nullptr);
  // Whether CheckUrl left `url` out for being indexed already (in this run).
  bool KnownIndexed(std::string_view url) const;

  // The part of siteUrl after its last ".", every "/" removed.
  Text GetDomainSuffix() const;

  // The stop test of the crawl loops: the quota test (counting `pending`
  // URLs accepted but not yet in pushList), then the stop flag.
  bool StopRequested(std::size_t pending = 0);

  // The crawl level FilterList reports in its progress events.
  void SetProgressLevel(int level) { progressLevel_ = level; }
  // Whether the walk visits the pages the next filter passes accept (their
  // level is within the depth): a page source then fetches their links
  // ahead of their passes.
  void SetAcceptedPagesVisited(bool visited) { acceptedVisited_ = visited; }

  // Time-out of every request, all four phases; empty: the defaults.
  void SetRequestTimeout(std::optional<int> milliseconds);
  std::optional<int> RequestTimeout() const;
  // The running task's hooks; empty ones when it ends.
  void SetHooks(CrawlerHooks hooks);

  // The GET of the check, with the page's links; any thread.
  PageReply FetchPage(std::string_view url, bool mayLeaveOrigin = false);
  // The checks of the worker take their replies from `source` (null: the
  // network, one request at a time). The caller keeps it alive meanwhile.
  void SetPageSource(PageSource* source) { source_ = source; }
  // The end of a task: the links kept from its checks go, and the start
  // check's home page.
  void ForgetPageLinks();

 private:
  struct Site {
    Text siteUrl;
    Text host;
    Text scheme;
    int port = 0;
    SiteUrlParts parts() const { return {scheme, host, port}; }
  };
  Site Snapshot() const;
  bool Check(std::string_view url, bool filterIndexed, bool mayLeaveOrigin);
  bool SameSiteAs(const Site& site, std::string_view url) const;
  CrawlerHooks Hooks() const;
  void OpenGet(HttpClient& client, std::string_view url) const;
  // The URL a page's links were read against: the one it was finally
  // served from, after any redirects; and whether they were cut at
  // kMaxPageLinks.
  struct FetchedPage {
    Text url;
    bool linksCapped = false;
  };
  // Fetches a page and appends its links to `links`.
  FetchedPage Fetch(std::string_view url, TextArray& links, bool stopBetweenLinks);
  // The links of the reply `client` holds, which lets its body go; true
  // when they were cut at kMaxPageLinks.
  bool ReadLinks(HttpClient& client, std::string_view pageUrl, TextArray& links, bool stopBetweenLinks);
  bool ReadLinks(Bytes body, std::string_view charset, std::string_view pageUrl, TextArray& links,
                 bool stopBetweenLinks);
  Text LinkPattern() const;
  void LogLinksCapped(std::string_view pageUrl);
  void Log(std::string_view message, LogKind kind = LogKind::Info);
  void KeepLinks(std::string_view url, bool mayLeaveOrigin, PageReply& reply);
  // One entry of a filter pass: its absolute URL when the pass keeps it,
  // else empty; the pages of the site it meets go to `report`.
  Text FilterEntry(const Site& site, const CrawlerHooks& hooks, const Text& entry, std::size_t place,
                   const std::unordered_set<Text>& keptUrls, FilterReport* report);
  // The absolute URL of a raw link when it is a page of `site`, else empty.
  Text PageUrlOf(const Site& site, const Text& entry) const;
  // The URLs a filter pass of `links` would send a request for, in order,
  // as far as can be told before it runs.
  std::vector<Text> ChecksOf(const Site& site, const TextArray& links, const CrawlerHooks& hooks) const;
  // Where the check of `url` sends its request: empty when it sends none.
  Text RequestUrlOf(const Site& site, std::string_view url) const;

  AppState& state_;
  TaskEvents& events_;
  const Clock& clock_;
  mutable std::mutex mutex_;
  Site site_;
  Text linkPattern_{kDefaultLinkPattern};
  std::optional<int> timeoutMs_;
  // URLs left out as indexed (or noindex): rejected for pushing, still
  // pages to walk.
  std::unordered_set<Text> indexed_;
  CrawlerHooks hooks_;
  // The site of the running task when its home page came from another origin.
  std::optional<Site> redirectedSite_;
  Text refusedHomeRedirect_;
  Text siteCheckError_;
  // Worker only: the links of pages the checks accepted (or left out as
  // indexed), until CollectPageLinks takes them.
  std::unordered_map<Text, TextArray> pageLinks_;
  // The home page as the start check fetched it (a 200 reply), for the
  // task that follows: it reads the home page's links from it instead of
  // a second request, when the site address and the link pattern are
  // those it was fetched and read with.
  struct CheckedHome {
    Text siteUrl;
    Text linkPattern;
    PageReply reply;
  };
  std::optional<CheckedHome> checkedHome_;
  PageSource* source_ = nullptr;
  int progressLevel_ = 0;  // worker only
  bool acceptedVisited_ = false;  // worker only
};

}  // namespace qc
