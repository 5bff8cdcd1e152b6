#include "engine/extras.h"

#include <string>
#include <vector>

#include "app/activity_log.h"
#include "app/app_state.h"
#include "app/success_log.h"
#include "base/url_codec.h"
#include "engine/robots_directives.h"
#include "engine/sitemap.h"
#include "engine/url_decision.h"
#include "http/http_client.h"
#include "http/site_url.h"

namespace qc {
namespace {

// An index may name up to 50,000 sitemaps; a site that needs more than
// this many files for one crawl is better served by fewer.
constexpr int kMaxSitemapFiles = 1000;

// The path and query of an absolute URL ("/a/b?c"), as robots.txt rules
// match them; "/" when it has no path.
std::string PathAndQuery(std::string_view url) {
  const std::size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return "/";
  url.remove_prefix(scheme + 3);
  const std::size_t start = url.find_first_of("/?#");
  if (start == std::string_view::npos || url[start] == '#') return "/";
  url.remove_prefix(start);
  url = url.substr(0, url.find('#'));
  return url.front() == '?' ? "/" + std::string(url) : std::string(url);
}

// A sitemap's location (UTF-8) as the crawl's links are: bytes a URL
// may not hold raw percent-encoded, so the text is ASCII.
Text LocationToLink(std::string_view location) {
  return Text(PercentEscapeWhere(location, [](unsigned char byte) { return byte <= 0x20 || byte >= 0x7F; }));
}

}  // namespace

// A GET of the site's own files (robots.txt, sitemaps) with the time-outs
// of the crawl's requests.
void TaskExtras::Get(HttpClient& client, std::string_view url, int deadlineMs) const {
  if (const auto timeout = crawler_.RequestTimeout()) client.SetTimeouts(*timeout, *timeout, *timeout, *timeout);
  if (deadlineMs > 0) client.SetDeadline(deadlineMs);
  client.OpenRequest("GET", url);
  client.SetIgnoreCertErrors(true);  // the owner's own site, as the crawl's pages
  client.SendText();
}

TaskExtras::TaskExtras(AppState& state, const Ports& ports, SiteCrawler& crawler)
    : state_(state), ports_(ports), crawler_(crawler) {}

void TaskExtras::Log(std::string_view message, LogKind kind) { AppendLog(ports_.events, ports_.clock, message, kind); }

void TaskExtras::Begin(const ExtrasValues& options) {
  skipDays_ = options.skipDays;
  useSitemap_ = options.useSitemap;
  robotsActive_ = false;
  robots_.reset();
  walkGiven_.clear();
  skippedPerLevel_.clear();
  refused_.clear();
  sitemapFailure_.clear();

  if (skipDays_ > 0) {
    RefreshTodaySuccessLog(state_, ports_.clock);
    const int found = history_.Load(state_.runDirectory, ports_.clock.Now(), skipDays_);
    Log(Utf8ToText("已读取前" + std::to_string(skipDays_) + "天的推送成功日志（" + std::to_string(found) +
                   "天有记录），近期已推送成功的URL采集时跳过"));
  }
  if (options.robotsRules || useSitemap_) robots_ = FetchRobots(options.robotsRules);
  robotsActive_ = options.robotsRules && robots_.has_value();
  if (skipDays_ <= 0 && !robotsActive_) return;

  CrawlerHooks hooks;
  hooks.beforeCheck = [this](std::string_view url) { return BeforeCheck(url); };
  hooks.mayFetchAhead = [this](std::string_view url) {
    return Classify(url, nullptr) == CrawlerHooks::Verdict::Candidate;
  };
  if (robotsActive_) {
    // Any thread: the rules are not changed while the task runs.
    hooks.mayRedirectTo = [this](std::string_view url) { return RobotsAllow(url, nullptr); };
    hooks.afterCheck = [this](std::string_view url, NoindexSource noindex) { return AfterCheck(url, noindex); };
  }
  crawler_.SetHooks(std::move(hooks));
}

void TaskExtras::End() { crawler_.SetHooks({}); }

std::optional<RobotsRules> TaskExtras::FetchRobots(bool forRules) {
  const SiteUrlParts site{crawler_.scheme(), crawler_.host(), crawler_.port()};
  HttpClient client;
  Get(client, OriginText(site) + "/robots.txt");
  const int status = client.StatusCode();
  if (status == 200) {
    RobotsRules rules = RobotsRules::Parse(client.ResponseBytes(), kSearchCrawler);
    if (forRules) {
      Log(Utf8ToText("已读取robots.txt，适用于" + std::string(kSearchCrawler) + "的规则" +
                     std::to_string(rules.rules().size()) + "条"));
    }
    return rules;
  }
  // A site without robots.txt (or one it keeps from us) sets no rules.
  if (status >= 400 && status < 500) {
    if (forRules) Log(Utf8ToText("robots.txt返回状态码" + std::to_string(status) + "，视为全部允许"), LogKind::Warning);
    return RobotsRules::AllowAll();
  }
  if (forRules) {
    Log(Utf8ToText(status == 0 ? std::string("robots.txt无应答，本次任务不按robots规则过滤")
                               : "robots.txt返回状态码" + std::to_string(status) + "，本次任务不按robots规则过滤"),
        LogKind::Warning);
  }
  return std::nullopt;
}

bool TaskExtras::RobotsAllow(std::string_view url, RobotsRules::Rule* refusingRule) const {
  // The crawl's URLs hold GBK; the rules are written against the UTF-8
  // that goes on the wire, so both are compared in that one form.
  return robots_->Allows(PathAndQuery(TextToUtf8(url)), refusingRule);
}

CrawlerHooks::Verdict TaskExtras::Classify(std::string_view url, RobotsRules::Rule* refusingRule) const {
  const bool refused = robotsActive_ && !RobotsAllow(url, refusingRule);
  switch (Decide({url, refused}, true)) {
    case UrlDecision::RobotsRefused: return CrawlerHooks::Verdict::Refused;
    case UrlDecision::PushedRecently: return CrawlerHooks::Verdict::WalkOnly;
    default: return CrawlerHooks::Verdict::Candidate;
  }
}

UrlDecision TaskExtras::Decide(const UrlFacts& url, bool withRecords) const {
  // Without skip days the crawl keeps what today pushed already: the push
  // phase tells each such URL as pushed today.
  const bool records = withRecords && skipDays_ > 0;
  return DecideUrl(url, records ? TargetRecords{&state_.todaySuccessLog, &history_} : TargetRecords{}, {});
}

CrawlerHooks::Verdict TaskExtras::BeforeCheck(std::string_view url) {
  RobotsRules::Rule rule;
  const CrawlerHooks::Verdict verdict = Classify(url, &rule);
  if (verdict == CrawlerHooks::Verdict::Refused && refused_.emplace(url).second) {
    Log("[" + Text(url) + Utf8ToText("]robots.txt禁止" + std::string(kSearchCrawler) + "抓取（Disallow: " +
                                     rule.pattern + "），自动过滤！"),
        LogKind::Skipped);
  }
  return verdict;
}

bool TaskExtras::AfterCheck(std::string_view url, NoindexSource source) {
  if (Decide({url, false, source != NoindexSource::None}, false) != UrlDecision::Noindex) return true;
  const char* where = source == NoindexSource::Header ? "X-Robots-Tag响应头" : "robots meta标签";
  Log("[" + Text(url) + Utf8ToText(std::string("]页面声明noindex（") + where + "），自动过滤！"), LogKind::Skipped);
  return false;
}

void TaskExtras::SeedFromSitemaps(TextArray& links) {
  if (!useSitemap_) return;
  std::vector<std::string> named;
  if (robots_) named = robots_->sitemaps();
  if (named.empty()) {
    const SiteUrlParts site{crawler_.scheme(), crawler_.host(), crawler_.port()};
    named.push_back(OriginText(site) + "/sitemap.xml");
  }
  TextArray seeds;
  int files = 0;
  sitemapsEnd_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(sitemapsDeadlineMs_);
  sitemapsTimedOut_ = false;
  for (const std::string& url : named) {
    if (crawler_.StopRequested() || seeds.Count() >= kMaxSitemapUrls) break;
    ReadSitemap(url, 0, seeds, files);
  }
  Log(Utf8ToText("站点地图共提供" + std::to_string(seeds.Count()) + "条URL，排在首页链接之前采集"));
  links.Append(seeds);
}

Text TaskExtras::SitemapFileUrl(const std::string& url, int depth) {
  const SiteUrlParts site{crawler_.scheme(), crawler_.host(), crawler_.port()};
  const Text link = LocationToLink(url);
  // robots.txt may name sitemaps on other hosts; an index names files of
  // its own site only. Either is read as any link is, so that the host
  // fetched is the host tested.
  const Text file = depth == 0 ? ResolveLink(OriginText(site) + "/", link) : SiteUrlOf(site, OriginText(site) + "/", link);
  if (file.empty()) {
    Log(Utf8ToText("站点地图地址【") + link + Utf8ToText("】无效或不属于本站，已跳过"), LogKind::Warning);
  }
  return file;
}

int TaskExtras::SitemapTimeLeft() {
  using namespace std::chrono;
  // Less than this is no time to read a file. It also absorbs rounding: a
  // request given the rest of the time is timed by libcurl in whole
  // milliseconds and can end a moment before the budget does; the next file
  // must not then be requested with the crumbs.
  constexpr milliseconds::rep kTooLittleMs = 10;
  const auto left = duration_cast<milliseconds>(sitemapsEnd_ - steady_clock::now()).count();
  if (left >= kTooLittleMs) return static_cast<int>(left);
  if (!sitemapsTimedOut_) {
    sitemapsTimedOut_ = true;
    const int ms = sitemapsDeadlineMs_;
    const std::string limit = ms % 1000 == 0 ? std::to_string(ms / 1000) + "秒" : std::to_string(ms) + "毫秒";
    Log(Utf8ToText("读取站点地图已用尽时限（共" + limit + "），其余站点地图不再读取"), LogKind::Warning);
  }
  return 0;
}

void TaskExtras::ReadSitemap(const std::string& url, int depth, TextArray& links, int& files) {
  const Text shown = SitemapFileUrl(url, depth);
  if (shown.empty()) return;
  if (files >= kMaxSitemapFiles) return;
  const int timeLeft = SitemapTimeLeft();
  if (timeLeft == 0) return;
  ++files;
  HttpClient client;
  Get(client, shown, timeLeft);
  // Cut short (the time-out, a dropped connection): a time-out, not a
  // malformed file.
  if (client.ReplyCutShort() && (client.StatusCode() != 0 || client.LastError() == kTimedOutError)) {
    Log(Utf8ToText("站点地图【") + shown + Utf8ToText("】读取超时或连接中断，未读完，已跳过"), LogKind::Warning);
    return;
  }
  if (client.StatusCode() != 200) {
    Log(Utf8ToText("站点地图【") + shown + Utf8ToText("】获取失败（状态码" + std::to_string(client.StatusCode()) + "），已跳过"),
        LogKind::Warning);
    return;
  }
  const SitemapContent content = ParseSitemap(client.ResponseBytes());
  // What was read before the fault still counts.
  if (!content.error.empty()) {
    Log(Utf8ToText("站点地图【") + shown + Utf8ToText("】格式有误（" + content.error + "），采集照常进行"), LogKind::Warning);
  }
  if (content.isIndex) {
    // The protocol has no index of indexes.
    if (depth > 0) {
      Log(Utf8ToText("站点地图【") + shown + Utf8ToText("】是索引中的索引，已跳过"), LogKind::Warning);
      return;
    }
    for (const std::string& child : content.locations) {
      if (crawler_.StopRequested() || links.Count() >= kMaxSitemapUrls) break;
      ReadSitemap(child, depth + 1, links, files);
    }
    return;
  }
  for (const std::string& location : content.locations) {
    if (links.Count() >= kMaxSitemapUrls) {
      Log(Utf8ToText("站点地图URL已达" + std::to_string(kMaxSitemapUrls) + "条上限，其余不再采用"), LogKind::Warning);
      return;
    }
    links.Append(LocationToLink(location));
  }
}

void TaskExtras::WalkPushedBefore(int level, TextArray& kept, const FilterReport& report) {
  if (skipDays_ <= 0) return;
  std::size_t& skipped = skippedPerLevel_[level];
  std::unordered_set<std::string_view> fresh;
  for (const Text& url : report.walkOnly) {
    const auto [at, added] = walkGiven_.insert(url);
    if (!added) continue;
    fresh.insert(*at);
    ++skipped;
  }
  if (fresh.empty()) return;
  // The pass's order: a page pushed before stands where a new one would.
  std::unordered_set<std::string_view> accepted(kept.begin(), kept.end());
  TextArray merged;
  for (const Text& url : report.pages) {
    if (accepted.erase(url) > 0 || fresh.erase(url) > 0) merged.Append(url);
  }
  for (const Text& url : kept) {
    if (accepted.contains(url)) merged.Append(url);
  }
  kept = std::move(merged);
}

void TaskExtras::EndOfCrawl() {
  if (skipDays_ > 0) {
    for (const auto& [level, count] : skippedPerLevel_) {
      Log(Utf8ToText("第" + std::to_string(level) + "层：跳过" + std::to_string(count) + "条前" +
                     std::to_string(skipDays_) + "天内或今日已推送成功的URL（其页面仍抓取链接）"),
          LogKind::Skipped);
    }
  }
  if (sitemapOutput_.empty()) return;
  // Straight from pushList, one URL at a time: no copy of the list is held.
  const std::size_t count = state_.pushList.Count();
  const auto urlAt = [this](std::size_t i) { return TextToUtf8(state_.pushList.At(i + 1)); };
  const SiteUrlParts site{crawler_.scheme(), crawler_.host(), crawler_.port()};
  std::string error;
  if (WriteSitemaps(sitemapOutput_, count, urlAt, TextToUtf8(OriginText(site)) + "/", error)) {
    Log(Utf8ToText("站点地图【" + sitemapOutput_ + "】已写入，共" + std::to_string(count) + "条URL"));
  } else {
    sitemapFailure_ = error.empty() ? "unknown error" : error;
    Log(Utf8ToText("站点地图【" + sitemapOutput_ + "】写入失败：" + error), LogKind::Failure);
  }
}

}  // namespace qc
