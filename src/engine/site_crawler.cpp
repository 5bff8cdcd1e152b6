#include "engine/site_crawler.h"

#include <algorithm>
#include <deque>

#include "app/activity_log.h"
#include "app/app_state.h"
#include "app/ports.h"
#include "engine/indexed_check.h"
#include "engine/quota.h"
#include "http/site_url.h"
#include "http/http_client.h"
#include "http/redirect_hops.h"
#include "text/link_scanner.h"
#include "text/regex_matcher.h"
#include "base/text_search.h"
#include "base/bytes.h"
#include "base/encoding.h"

namespace qc {
namespace {

constexpr std::string_view kPageUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/96.0.4664.110 "
    "Safari/537.36 Edg/96.0.1054.62";
constexpr std::string_view kDomainPattern =
    R"([a-zA-Z0-9][-a-zA-Z0-9]{0,62}(\.[a-zA-Z0-9][-a-zA-Z0-9]{0,62})+\.?)";

// The first Content-Type header line (name in any case), the whole line,
// name included. Only the header of that name counts: another whose name
// merely contains it, such as X-Content-Type-Options, often comes first
// and says nothing about the type.
Text ContentTypeLine(std::string_view headers) {
  while (!headers.empty()) {
    const std::size_t end = headers.find("\r\n");
    const std::string_view line = headers.substr(0, end);
    std::string_view name = line.substr(0, line.find(':'));
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
    if (name.size() < line.size() && name.size() == 12 && StartsWithIgnoringAsciiCase(name, "Content-Type")) {
      return Text(line);
    }
    if (end == std::string_view::npos) break;
    headers.remove_prefix(end + 2);
  }
  return {};
}

// The charset a Content-Type value names, or empty.
Text CharsetOf(std::string_view contentType) {
  const std::size_t at = FindText(contentType, "charset=", 0, true);
  if (at == std::string_view::npos) return {};
  const std::string_view value = contentType.substr(at + 8);
  return Text(value.substr(0, value.find(';')));
}

}  // namespace

SiteCrawler::SiteCrawler(AppState& state, TaskEvents& events, const Clock& clock)
    : state_(state), events_(events), clock_(clock) {}

void SiteCrawler::SetSite(std::string_view url) {
  Site site;
  site.siteUrl = Text(TrimWhitespace(url));
  if (const auto parts = ParseSiteAddress(site.siteUrl)) {
    site.scheme = parts->scheme;
    site.host = parts->host;
    site.port = parts->port;
  } else {
    // No readable host: the first domain name in the text will do.
    site.scheme = StartsWithIgnoringAsciiCase(site.siteUrl, "https:") ? "https" : "http";
    site.port = site.scheme == "https" ? 443 : 80;
    RegexMatcher matcher;
    if (matcher.Create(Text(kDomainPattern), Text(url), false, true, true)) site.host = matcher.GetMatchText(1);
  }
  std::lock_guard lock(mutex_);
  site_ = std::move(site);
}

SiteCrawler::Site SiteCrawler::Snapshot() const {
  std::lock_guard lock(mutex_);
  return redirectedSite_ ? *redirectedSite_ : site_;
}

void SiteCrawler::ForgetRedirectedSite() {
  std::lock_guard lock(mutex_);
  redirectedSite_.reset();
}

Text SiteCrawler::PushSite(std::string_view siteBoxText) const {
  std::lock_guard lock(mutex_);
  if (!redirectedSite_) return Text(TrimWhitespace(siteBoxText));
  const Site& site = *redirectedSite_;
  return WithOrigin(siteBoxText, site.parts());
}

Text SiteCrawler::siteUrl() const { return Snapshot().siteUrl; }
Text SiteCrawler::host() const { return Snapshot().host; }
Text SiteCrawler::scheme() const { return Snapshot().scheme; }
int SiteCrawler::port() const { return Snapshot().port; }

void SiteCrawler::SetLinkPattern(Text pattern) {
  std::lock_guard lock(mutex_);
  linkPattern_ = std::move(pattern);
}

void SiteCrawler::SetRequestTimeout(std::optional<int> milliseconds) {
  std::lock_guard lock(mutex_);
  timeoutMs_ = milliseconds;
}

void SiteCrawler::Log(std::string_view message, LogKind kind) { AppendLog(events_, clock_, message, kind); }

bool SiteCrawler::StopRequested(std::size_t pending) {
  ApplyQuotaTest(state_, pending);
  return state_.stopRequested.load() != 0;
}

bool SiteCrawler::SameSiteAs(const Site& site, std::string_view url) const {
  if (site.host.empty()) return false;
  if (IsPlainSiteUrl(site.parts(), url)) return true;
  const auto parts = ParseSiteAddress(url);
  return parts && SameSite(*parts, site.parts());
}

void SiteCrawler::SetHooks(CrawlerHooks hooks) {
  std::lock_guard lock(mutex_);
  hooks_ = std::move(hooks);
}

CrawlerHooks SiteCrawler::Hooks() const {
  std::lock_guard lock(mutex_);
  return hooks_;
}

std::optional<int> SiteCrawler::RequestTimeout() const {
  std::lock_guard lock(mutex_);
  return timeoutMs_;
}

// Every request of a page GET, redirect hops included.
void SiteCrawler::OpenGet(HttpClient& client, std::string_view url) const {
  if (const auto timeout = RequestTimeout()) client.SetTimeouts(*timeout, *timeout, *timeout, *timeout);
  client.OpenRequest("GET", url);
  client.SetUserAgent(kPageUserAgent);
  // The owner's own site: a self-signed or expired certificate is common
  // on small sites and says nothing about whether a page is worth
  // submitting, so the crawl alone accepts any certificate.
  client.SetIgnoreCertErrors(true);
}

SiteCrawler::FetchedPage SiteCrawler::Fetch(std::string_view url, TextArray& links, bool stopBetweenLinks) {
  HttpClient client;
  // Redirects followed wherever they lead: the links are read on the page
  // finally served, and a home page that moved to another origin makes
  // that origin the site.
  FetchedPage page;
  page.url = GetFollowingRedirects(client, url, nullptr, [this](HttpClient& c, std::string_view hop) {
    OpenGet(c, hop);
  });
  page.linksCapped = ReadLinks(client, page.url, links, stopBetweenLinks);
  return page;
}

bool SiteCrawler::ReadLinks(HttpClient& client, std::string_view pageUrl, TextArray& links, bool stopBetweenLinks) {
  const Text charset = CharsetOf(client.ResponseHeader("Content-Type"));
  return ReadLinks(client.TakeResponseBytes(), charset, pageUrl, links, stopBetweenLinks);
}

namespace {

// The links of one page as they are read, each made absolute against the
// page, in page order, up to kMaxPageLinks distinct ones. A repeat is left
// out at once (every reader of a page's links drops repeats, keeping the
// first): a page of one link a million times holds one. They are kept
// here until Finish: the set of distinct ones names them, not copies.
class PageLinks {
 public:
  explicit PageLinks(std::string_view pageUrl) : pageUrl_(pageUrl) {}

  // False once the page has given kMaxPageLinks distinct links and `link`
  // would be one more: reading ends there.
  bool Take(Text link) {
    if (link.size() < 2) return true;
    // Links are read against the page they were found on; what does not
    // lead to an http(s) URL stays as found, for the filter to drop.
    Text absolute = HasExcludedScheme(link) ? Text() : ResolveLink(pageUrl_, link);
    Text kept = absolute.empty() ? std::move(link) : std::move(absolute);
    if (distinct_.contains(kept)) return true;
    // A page of a million links would hold the whole crawl's memory.
    if (distinct_.size() == kMaxPageLinks) {
      capped_ = true;
      return false;
    }
    distinct_.insert(found_.emplace_back(std::move(kept)));  // a deque's elements stay where they are
    return true;
  }

  // Appends the links to `links`; true when they were cut at kMaxPageLinks.
  bool Finish(TextArray& links) {
    distinct_ = {};
    std::vector<Text>& items = links.Items();
    items.reserve(items.size() + found_.size());
    for (Text& link : found_) items.push_back(std::move(link));
    found_ = {};
    return capped_;
  }

 private:
  std::string_view pageUrl_;
  std::deque<Text> found_;
  std::unordered_set<std::string_view> distinct_;
  bool capped_ = false;
};

// Where the slice of `page` from `start` ends: after the first line break
// or tag end past kLinkSliceBytes (neither byte is ever part of a
// two-byte GBK character), or at the end of the page.
std::size_t SliceEnd(std::string_view page, std::size_t start) {
  if (page.size() - start <= kLinkSliceBytes) return page.size();
  const std::size_t cut = page.find_first_of("\n>", start + kLinkSliceBytes);
  return cut == std::string_view::npos ? page.size() : cut + 1;
}

// The links `pattern` finds in `page` through the regex engine; false when
// `stop` ended the reading.
void MatchLinks(const Text& pattern, const Text& page, PageLinks& found, const std::function<bool()>& stop) {
  // The page is read a slice at a time: the regex engine's copies of the
  // text and its matches then cost a slice, not the page, and reading ends
  // once the page has given kMaxPageLinks links.
  for (std::size_t start = 0; start < page.size();) {
    const std::size_t end = SliceEnd(page, start);
    RegexMatcher matcher;
    if (start == 0 && end == page.size()) {
      matcher.Create(pattern, page, false, true, true);  // one slice: no copy of the page
    } else {
      matcher.Create(pattern, page.substr(start, end - start), false, true, true);
    }
    start = end;
    const int count = matcher.GetMatchCount();
    for (int i = 1; i <= count; ++i) {
      if (stop() || !found.Take(matcher.GetSubMatchText(i, 1))) return;
    }
  }
}

}  // namespace

static_assert(kDefaultLinkPattern == kScannedLinkPattern);

bool SiteCrawler::ReadLinks(Bytes body, std::string_view charset, std::string_view pageUrl, TextArray& links,
                            bool stopBetweenLinks) {
  const Text pattern = LinkPattern();
  PageLinks found(pageUrl);
  const std::function<bool()> stop = [&] { return stopBetweenLinks && StopRequested(); };
  // The default pattern is read from the bytes as they came: no copy of
  // the page, and only the links converted. Characters GBK lacks stay in
  // the links as UTF-8 escapes, as a browser would request them, rather
  // than becoming '?'.
  const std::optional<PieceCharset> pieces =
      pattern == kDefaultLinkPattern ? PiecewiseCharset(body, charset) : std::nullopt;
  if (pieces) {
    const std::string_view page(body);
    // A link in ASCII (most are) is its own Text in either charset.
    const auto asText = [&](std::string_view link) {
      const bool ascii = std::all_of(link.begin(), link.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
      return ascii || *pieces == PieceCharset::Gbk ? Text(link) : CharsetToText(link, charset, true);
    };
    ScanDefaultLinks(page, *pieces == PieceCharset::Gbk ? ScanBytes::Gbk : ScanBytes::Utf8,
                     [&](std::size_t begin, std::size_t end) {
                       return !stop() && found.Take(asText(page.substr(begin, end - begin)));
                     });
    return found.Finish(links);
  }
  // Reading the links of a large page takes several times its size (its
  // text, the regex engine's copy, the matches): the request threads take
  // turns with such pages, so that six of them at once do not multiply it.
  static std::mutex largePages;
  std::unique_lock<std::mutex> turn(largePages, std::defer_lock);
  if (body.size() > kLargePageBytes) turn.lock();
  const Text page = CharsetToText(body, charset, true);
  Bytes().swap(body);
  MatchLinks(pattern, page, found, stop);
  return found.Finish(links);
}

Text SiteCrawler::LinkPattern() const {
  std::lock_guard lock(mutex_);
  return linkPattern_;
}

void SiteCrawler::LogLinksCapped(std::string_view pageUrl) {
  Log(Utf8ToText("页面【") + Text(pageUrl) +
      Utf8ToText("】的链接超过" + std::to_string(kMaxPageLinks) + "条，只采用前" + std::to_string(kMaxPageLinks) + "条"),
      LogKind::Warning);
}

int SiteCrawler::CollectHomeLinks(TextArray& links, bool logProgress) {
  if (logProgress) Log(Utf8ToText("正在获取首页链接。"));
  ForgetRedirectedSite();
  const Site site = Snapshot();
  std::optional<PageReply> checked;
  {
    std::lock_guard lock(mutex_);
    if (checkedHome_ && checkedHome_->siteUrl == site.siteUrl && checkedHome_->linkPattern == linkPattern_) {
      checked = std::move(checkedHome_->reply);
    }
    checkedHome_.reset();
  }
  // The start check has just fetched it: the same reply gives the links.
  // Else the address as the gate reads it, as the check would fetch it.
  TextArray found;
  const Text home = SiteUrlOf(site.parts(), site.siteUrl, SiteAddressAsUrl(site.siteUrl));
  FetchedPage page;
  if (checked) {
    page = FetchedPage{checked->url, checked->linksCapped};
  } else if (!home.empty()) {
    page = Fetch(home, found, false);
  }
  // A site typed as http://a.example/ often answers from
  // https://www.a.example/: its pages and links are that origin's, so that
  // origin is the site of this task (same-site test, push parameter).
  const auto served = ParseAbsoluteUrl(page.url);
  const SiteUrlParts typed = site.parts();
  if (served && !site.host.empty() && !MayMoveSiteTo(typed, *served)) {
    Log(Utf8ToText("网站首页跳转到了其他网站【") + OriginText(*served) + Utf8ToText("】，不采用其链接"), LogKind::Warning);
    return 0;
  }
  if (served && !site.host.empty() && (served->scheme != site.scheme || !SameSite(*served, typed))) {
    Log(Utf8ToText("网站首页已跳转到【") + OriginText(*served) + Utf8ToText("】，本次任务按此地址采集和推送"));
    std::lock_guard lock(mutex_);
    redirectedSite_ = Site{page.url, served->host, served->scheme, served->port};
  }
  if (page.linksCapped) LogLinksCapped(page.url);
  links.Append(checked ? checked->links : found);
  RemoveDuplicates(links);
  if (logProgress) Log(Utf8ToText("首页链接获取完成。"));
  return static_cast<int>(links.Count());
}

int SiteCrawler::CollectPageLinks(std::string_view pageUrl, TextArray& links) {
  if (!state_.visitedPages.AppendUnique(pageUrl)) {
    links.Clear();
    return 0;
  }
  // A page the check fetched: its links, with the same stop between them.
  if (const auto kept = pageLinks_.find(Text(pageUrl)); kept != pageLinks_.end()) {
    TextArray found = std::move(kept->second);
    pageLinks_.erase(kept);
    for (Text& link : found.Items()) {
      if (StopRequested()) break;
      links.Append(std::move(link));
    }
    return RemoveDuplicates(links);
  }
  if (Fetch(pageUrl, links, true).linksCapped) LogLinksCapped(pageUrl);
  return RemoveDuplicates(links);
}

bool SiteCrawler::CheckUrl(std::string_view url, bool filterIndexed) { return Check(url, filterIndexed, false); }

bool SiteCrawler::CheckSiteAddress(std::string_view url) {
  {
    std::lock_guard lock(mutex_);
    refusedHomeRedirect_.clear();
    siteCheckError_.clear();
  }
  return Check(url, false, true);
}

Text SiteCrawler::RefusedHomeRedirect() const {
  std::lock_guard lock(mutex_);
  return refusedHomeRedirect_;
}

Text SiteCrawler::SiteCheckError() const {
  std::lock_guard lock(mutex_);
  return siteCheckError_;
}

// What is fetched passes the gate, the site's own address too: an address
// that one parser reads as another host is fetched from the host the
// same-site test saw.
Text SiteCrawler::RequestUrlOf(const Site& site, std::string_view url) const {
  if (!SameSiteAs(site, url)) return {};
  return SiteUrlOf(site.parts(), site.siteUrl, SiteAddressAsUrl(url));
}

bool SiteCrawler::Check(std::string_view url, bool filterIndexed, bool mayLeaveOrigin) {
  const Site site = Snapshot();
  if (state_.pushList.Contains(url)) return false;
  if (state_.rejectedUrls.Contains(url)) return false;
  const Text target = RequestUrlOf(site, url);
  if (target.empty()) return false;
  PageReply reply = source_ && !mayLeaveOrigin ? source_->Take(target) : FetchPage(target, mayLeaveOrigin);
  // The start check's reply is the task's home page, which says so itself.
  if (reply.linksCapped && !mayLeaveOrigin) LogLinksCapped(url);
  const int status = reply.status;
  const Text& headers = reply.headers;

  // No reply at all (no connection, time-out) says nothing about the URL:
  // it is dropped for this pass only.
  if (status == 0) {
    if (mayLeaveOrigin) {
      std::lock_guard lock(mutex_);
      siteCheckError_ = reply.error.empty() ? Text("no reply") : reply.error;
    }
    return false;
  }
  if (status != 200) {
    state_.rejectedUrls.AppendUnique(url);
    return false;
  }
  const Text contentType = ContentTypeLine(headers);
  for (const Text& keyword : state_.ContentTypeKeywords()) {
    if (ContainsText(contentType, keyword)) {
      state_.rejectedUrls.AppendUnique(url);
      return false;
    }
  }
  const auto leaveOutButWalk = [&] {
    state_.rejectedUrls.AppendUnique(url);
    KeepLinks(url, mayLeaveOrigin, reply);
    std::lock_guard lock(mutex_);
    indexed_.emplace(url);
    return false;
  };
  if (!mayLeaveOrigin) {
    const CrawlerHooks hooks = Hooks();
    if (hooks.afterCheck && !hooks.afterCheck(url, reply.noindex)) return leaveOutButWalk();
  }
  if (filterIndexed && IsIndexed({state_, events_, clock_, RequestTimeout()}, url)) {
    Log("[" + Text(url) + Utf8ToText("]已被收录，自动过滤！"), LogKind::Skipped);
    return leaveOutButWalk();
  }
  // The walk visits this page later: the checks of its pass can start now.
  if (source_ && !mayLeaveOrigin && acceptedVisited_ && !state_.visitedPages.Contains(url)) {
    source_->ExpectLater(ChecksOf(site, reply.links, Hooks()));
  }
  KeepLinks(url, mayLeaveOrigin, reply);
  return true;
}

void SiteCrawler::ForgetPageLinks() {
  pageLinks_.clear();
  std::lock_guard lock(mutex_);
  checkedHome_.reset();
}

// The links of a page the walk may visit, so that the visit needs no second
// fetch; the start check's reply whole, for the task's home page.
void SiteCrawler::KeepLinks(std::string_view url, bool mayLeaveOrigin, PageReply& reply) {
  if (mayLeaveOrigin) {
    // The start check of the site address, on the window thread.
    std::lock_guard lock(mutex_);
    checkedHome_.emplace(CheckedHome{Text(url), linkPattern_, std::move(reply)});
    return;
  }
  if (state_.visitedPages.Contains(url)) return;
  pageLinks_.insert_or_assign(Text(url), std::move(reply.links));
}

PageReply SiteCrawler::FetchPage(std::string_view url, bool mayLeaveOrigin) {
  const Site site = Snapshot();
  PageReply reply;
  // Redirects are followed hop by hop: a URL of the site that leads
  // elsewhere is no page of the site, and the elsewhere is never asked.
  // The site's own address may lead to its other name (www., https), never
  // to another site: that would crawl and push someone else's pages under
  // the owner's token.
  const CrawlerHooks hooks = Hooks();
  const HopTest mayFollow = [&](std::string_view next) {
    const auto nextParts = ParseAbsoluteUrl(next);
    const bool onSite = nextParts && nextParts->scheme == site.scheme && SameSiteAs(site, next);
    // A hop into a path robots.txt disallows is not made: the redirect is
    // the answer, and the URL no page.
    if (onSite && hooks.mayRedirectTo && !hooks.mayRedirectTo(next)) return false;
    if (onSite || !mayLeaveOrigin || !nextParts) return onSite;
    if (MayMoveSiteTo(site.parts(), *nextParts)) return true;
    std::lock_guard lock(mutex_);
    refusedHomeRedirect_ = OriginText(*nextParts);
    return false;
  };
  HttpClient client;
  const Text current = GetFollowingRedirects(client, url, mayFollow, [this](HttpClient& c, std::string_view hop) {
    OpenGet(c, hop);
  });
  reply.headers = client.AllResponseHeaders();
  reply.status = client.StatusCode();
  reply.url = current;
  // A reply the deadline (or a silence, or a dropped connection) ended is
  // not the page, whatever its head said: a page that trickles forever is
  // no good page. It counts as no reply.
  if (reply.status != 0 && client.ReplyCutShort()) reply.status = 0;
  if (reply.status == 0) reply.error = client.LastError();

  if (reply.status != 200) return reply;
  // The body is not kept: what the robots option asks of it is read now.
  const Text charset = CharsetOf(client.ResponseHeader("Content-Type"));
  Bytes body = client.TakeResponseBytes();
  reply.noindex = FindNoindex(reply.headers, body, kSearchCrawler);
  // The page's links, read against where it was served from, as
  // CollectPageLinks would read them.
  reply.linksCapped = ReadLinks(std::move(body), charset, current, reply.links, false);
  RemoveDuplicates(reply.links);
  return reply;
}

bool SiteCrawler::KnownIndexed(std::string_view url) const {
  std::lock_guard lock(mutex_);
  return indexed_.contains(Text(url));
}

int SiteCrawler::FilterList(TextArray& links, bool filter, FilterReport* report) {
  RemoveDuplicates(links);
  if (!filter) return static_cast<int>(links.Count());

  const Site site = Snapshot();
  const CrawlerHooks hooks = Hooks();
  if (source_) source_->Expect(ChecksOf(site, links, hooks));
  const std::size_t count = links.Count();
  TextArray kept;
  std::unordered_set<Text> keptUrls;
  for (std::size_t i = 1; i <= count; ++i) {
    // What this pass accepted counts toward the quota already: a page of
    // thousands of links stops at the quota, not after all of them.
    if (StopRequested(keptUrls.size())) break;
    Log(Utf8ToText("过滤URL【") + std::to_string(i) + "/" + std::to_string(count) + Utf8ToText("】"));
    if (Text url = FilterEntry(site, hooks, links.At(i), i, keptUrls, report); !url.empty()) {
      keptUrls.insert(url);
      kept.Append(std::move(url));
    }
    events_.OnProgress({progressLevel_, i, count, state_.pushList.Count() + keptUrls.size()});
  }
  links = std::move(kept);
  return RemoveDuplicates(links);
}

Text SiteCrawler::FilterEntry(const Site& site, const CrawlerHooks& hooks, const Text& entry, std::size_t place,
                              const std::unordered_set<Text>& keptUrls, FilterReport* report) {
  const Text url = PageUrlOf(site, entry);
  if (url.empty()) return {};
  // Pages met before cost no request, but are still pages of the site;
  // so are pages left out as indexed.
  const bool known = state_.pushList.Contains(url) || keptUrls.contains(url) || KnownIndexed(url);
  const CrawlerHooks::Verdict verdict =
      known || !hooks.beforeCheck ? CrawlerHooks::Verdict::Candidate : hooks.beforeCheck(url);
  if (verdict == CrawlerHooks::Verdict::Refused) return {};
  const bool walkOnly = verdict == CrawlerHooks::Verdict::WalkOnly;
  const bool accepted = !known && !walkOnly && CheckUrl(url, state_.filterIndexed.load());
  if (report && (known || accepted || walkOnly || KnownIndexed(url))) {
    report->pages.Append(url);
    report->entries.push_back(static_cast<std::uint32_t>(place));
    if (walkOnly) report->walkOnly.Append(url);
  }
  return accepted ? url : Text();
}

Text SiteCrawler::PageUrlOf(const Site& site, const Text& entry) const {
  // Every entry, whichever source gave it (pages, sitemaps, a caller's
  // list), passes the one gate: what a collector cleaned already comes out
  // the same, and nothing raw reaches a request or the daily log.
  return SiteUrlOf(site.parts(), site.siteUrl, entry);
}

// What a pass of `links` will send a request for, as far as can be told
// before it runs: a stop or the quota may end it sooner, and then the
// requests made ahead are not used. The pages a pass meets before its turn
// comes are known by then (pushList, rejected, indexed), or the page
// source leaves them out itself.
std::vector<Text> SiteCrawler::ChecksOf(const Site& site, const TextArray& links, const CrawlerHooks& hooks) const {
  std::vector<Text> urls;
  urls.reserve(links.Count());  // `listed` names its elements: they must stay put
  std::unordered_set<std::string_view> listed;
  for (const Text& entry : links) {
    const Text url = PageUrlOf(site, entry);
    if (url.empty() || state_.pushList.Contains(url) || state_.rejectedUrls.Contains(url) || KnownIndexed(url) ||
        (hooks.mayFetchAhead && !hooks.mayFetchAhead(url))) {
      continue;
    }
    Text target = RequestUrlOf(site, url);
    if (target.empty() || listed.contains(target)) continue;
    listed.insert(urls.emplace_back(std::move(target)));
  }
  return urls;
}

Text SiteCrawler::GetDomainSuffix() const {
  const Text siteUrl = Snapshot().siteUrl;
  const std::size_t dot = siteUrl.rfind('.');
  if (dot == Text::npos) return {};
  Text suffix;
  for (char c : std::string_view(siteUrl).substr(dot + 1)) {
    if (c != '/') suffix.push_back(c);
  }
  return suffix;
}

}  // namespace qc
