#include "engine/crawl_task.h"

#include <string>
#include <string_view>
#include <unordered_set>

#include "app/activity_log.h"
#include "app/app_state.h"
#include "app/settings.h"
#include "app/success_log.h"
#include "engine/batch_push.h"
#include "engine/page_fetcher.h"
#include "engine/push_ahead.h"
#include "engine/push_client.h"
#include "engine/request_pool.h"
#include "engine/quota.h"
#include "base/bytes.h"
#include "http/site_url.h"
#include "http/transfer_scope.h"
#include "text/regex_matcher.h"

namespace qc {
namespace {

// The pattern of the settings when it is usable, else the default.
std::optional<Text> UsablePattern(const Text& pattern) {
  if (pattern.empty()) return std::nullopt;
  RegexMatcher matcher;
  if (!matcher.Create(pattern, Text(), false, true, true)) return std::nullopt;
  return pattern;
}

bool HasUserInfo(std::string_view site) {
  const auto parts = ParseSiteAddress(site);
  return parts && parts->userInfo;
}

Text UserInfoMessage() { return Utf8ToText("网站地址不能包含用户名或密码，请删除后再试！"); }

}  // namespace

CrawlTask::CrawlTask(AppState& state, const Ports& ports, TaskOptions options)
    : state_(state),
      ports_(ports),
      options_(options),
      crawler_(state, ports.events, ports.clock),
      extras_(state, ports_, crawler_) {
  crawler_.SetRequestTimeout(options_.requestTimeoutMs);
}

CrawlTask::~CrawlTask() {
  Abandon();
  Wait();
}

void CrawlTask::Log(std::string_view message) { AppendLog(ports_.events, ports_.clock, message); }

void CrawlTask::Wait() {
  if (worker_.joinable()) worker_.join();
}

void CrawlTask::RequestStop() noexcept {
  stopNow_.store(true);
  state_.stopRequested.store(1);
}

void CrawlTask::EndAfterCurrentUrl() noexcept {
  endPushes_.store(true);
  state_.stopRequested.store(1);
}

void CrawlTask::Abandon() {
  abandoned_.store(true);
  endPushes_.store(true);
  state_.stopRequested.store(1);
}

void CrawlTask::SetState(TaskState state) {
  taskState_.store(state);
  ports_.events.OnStateChanged(state);
}

Text CrawlTask::StopQuestion() const {
  return Utf8ToText("是否停止采集开始推送URL？\r\n当前采集数量【") + std::to_string(state_.pushList.PublishedCount()) +
         Utf8ToText("】");
}

std::optional<Refusal> CrawlTask::Start(const TaskSettings& settings) {
  if (taskState_.load() != TaskState::Idle) return Refusal{{}, MessageIcon::None};
  // Idle once the last task's final step is done; its thread is ending or
  // gone.
  Wait();
  state_.stopRequested.store(0);
  // One trimmed address for the crawler and the check alike; the settings
  // keep what was typed.
  const Text site(TrimWhitespace(settings.site));
  crawler_.SetSite(site);
  // Credentials in the address would go into every pushed URL, the push
  // request and the logs.
  if (HasUserInfo(site)) return Refusal{UserInfoMessage(), MessageIcon::Error};
  if (!crawler_.CheckSiteAddress(site)) return Refusal{Utf8ToText("URL链接错误,请检查！"), MessageIcon::Error};
  if (settings.token.empty()) return Refusal{Utf8ToText("Token未填写！"), MessageIcon::Warning};
  if (settings.quota.empty()) return Refusal{Utf8ToText("推送配额未填写！"), MessageIcon::Error};
  SaveSiteAndToken(state_, ports_, settings.site, settings.token);
  settings_ = settings;
  depth_ = TextToNumber(settings.depth);
  state_.quota.store(TextToNumber(settings.quota));
  state_.filterIndexed.store(settings.filterIndexed);
  state_.batchPush.store(settings.batch);
  state_.SetContentTypeKeywords(SplitKeywords(settings.contentTypes));
  extras_.SetSitemapOutput(settings.sitemapOutput);
  SetState(TaskState::Crawling);
  abandoned_.store(false);
  endPushes_.store(false);
  stopNow_.store(false);
  recordFailed_.store(false);
  worker_ = std::thread([this] { RunCrawlTask(); });
  return std::nullopt;
}

void CrawlTask::OnQuotaTick() { ApplyQuotaTest(state_); }

QuotaAnswer CrawlTask::FetchQuota(const Text& siteText, const Text& token) {
  const Text site(TrimWhitespace(siteText));
  crawler_.SetSite(site);
  if (HasUserInfo(site)) return {Refusal{UserInfoMessage(), MessageIcon::Error}, {}};
  const PushResult result = PushUrls(state_.endpoints.pushApi, site, token, site, options_.pushTimeoutSeconds);
  SaveQuota(state_, ports_, result.remain);
  state_.quota.store(TextToNumber(result.remain));
  return {std::nullopt, result.remain};
}

void CrawlTask::RunCrawlTask() {
  TextArray levels[kDeepestLevel + 1];  // levels[1..5]: the pages found at each level
  // A confirmed stop or closing ends the crawl's request in flight at once.
  const auto crawlStopped = [this] { return stopNow_.load() || abandoned_.load(); };
  const TransferScope crawlRequests(crawlStopped, options_.crawlDeadlineMs);
  // With more than one request at a time, the checks' GETs run on a pool
  // beside this thread and their replies come back in list order.
  const int parallel = options_.parallelRequests > 0   ? options_.parallelRequests
                       : settings_.parallelRequests > 0 ? settings_.parallelRequests
                                                         : ReadParallelRequests(state_);
  std::optional<RequestPool> crawlPool;
  std::optional<PageFetcher> fetcher;
  if (parallel > 1) {
    crawlPool.emplace(parallel, crawlStopped, options_.crawlDeadlineMs);
    fetcher.emplace(crawler_, *crawlPool);
    crawler_.SetPageSource(&*fetcher);
  }

  Log(Utf8ToText("任务已开始！"));
  const Text& pattern = settings_.urlPattern;
  if (const auto usable = UsablePattern(pattern)) {
    crawler_.SetLinkPattern(*usable);
  } else {
    crawler_.SetLinkPattern(Text(kDefaultLinkPattern));
    Log(Utf8ToText("URL匹配正则为空或无效，已使用默认规则"));
  }

  extras_.Begin(settings_.extras);
  extras_.SeedFromSitemaps(state_.crawledUrls);
  crawler_.CollectHomeLinks(state_.crawledUrls, true);
  Log(Utf8ToText("开始过滤URL！"));
  walk_.clear();
  for (auto& met : metAt_) met.clear();
  FilterReport home;
  crawler_.SetProgressLevel(1);
  crawler_.FilterList(state_.crawledUrls, true, &home);
  state_.pushList.AppendUnique(state_.crawledUrls);
  extras_.WalkPushedBefore(1, state_.crawledUrls, home);
  for (const Text& url : home.pages) Meet(url, 1);
  Log(Utf8ToText("URL过滤完成"));

  if (Reaches(Depth(), 1)) {
    const std::size_t count = state_.crawledUrls.Count();
    for (std::size_t i = 1; i <= count; ++i) {
      if (crawler_.StopRequested()) break;
      Log(Utf8ToText("开始深度抓取URL"));
      const Text page = state_.crawledUrls.At(i);
      VisitPage(page, 1, levels[1]);
      Log(Utf8ToText("正在深度抓取URL"));
      if (Reaches(Depth(), 2)) CrawlLevel(2, levels);
    }
    WalkShallower();
  }
  // What the pool still has in flight is given up; its replies are not needed.
  crawler_.SetPageSource(nullptr);
  fetcher.reset();
  crawlPool.reset();
  extras_.EndOfCrawl();
  extras_.End();

  PushPhase(options_.parallelPushes > 0   ? options_.parallelPushes
            : settings_.parallelPushes > 0 ? settings_.parallelPushes
                                           : ReadParallelPushes(state_));

  // pushList is emptied before the caption says idle: the next start may
  // come as soon as it does.
  state_.pushList.Clear();
  crawler_.ForgetRedirectedSite();
  crawler_.ForgetPageLinks();
  walk_.clear();
  for (auto& met : metAt_) met.clear();
  SetState(TaskState::Idle);
}

// Level k visits the pages level k - 1 found; it runs inside one visit of
// level k - 1, so the crawl goes depth first.
void CrawlTask::CrawlLevel(int level, TextArray* lists) {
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
void CrawlTask::VisitPage(const Text& page, int level, TextArray& found) {
  // `found` may still hold what the previous page of this level gathered;
  // the filter drops those again, but they are no links of this page.
  const bool fetchedBefore = state_.visitedPages.Contains(page);
  TextArray own;
  crawler_.CollectPageLinks(page, own);
  if (fetchedBefore) {
    found.Clear();
  } else {
    found.Append(own);
    RemoveDuplicates(found);
  }
  FilterReport report;
  crawler_.SetProgressLevel(level + 1);
  crawler_.FilterList(found, true, &report);
  state_.pushList.AppendUnique(found);
  extras_.WalkPushedBefore(level + 1, found, report);

  const std::unordered_set<std::string_view> links(own.begin(), own.end());
  WalkPage& entry = walk_[page];
  entry.walked = level;
  entry.pages.Clear();
  for (std::size_t i = 1; i <= report.pages.Count(); ++i) {
    if (links.contains(report.entries.At(i))) entry.pages.Append(report.pages.At(i));
  }
  for (const Text& url : entry.pages) Meet(url, level + 1);
}

void CrawlTask::Meet(const Text& url, int level) {
  WalkPage& entry = walk_[url];
  if (entry.met != 0 && entry.met <= level) return;
  entry.met = level;
  if (level <= kDeepestLevel) metAt_[level].push_back(url);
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
void CrawlTask::WalkShallower() {
  for (int level = 1; level <= kDeepestLevel; ++level) {
    if (!Reaches(Depth(), level)) return;
    // Walking level `level` meets pages at level + 1 only: this list stays.
    const std::vector<Text>& met = metAt_[level];
    for (std::size_t i = 0; i < met.size(); ++i) {
      const Text page = met[i];
      WalkPage& entry = walk_[page];
      if (entry.met != level || (entry.walked != 0 && entry.walked <= level)) continue;
      if (crawler_.StopRequested()) return;
      if (entry.walked == 0) {
        TextArray found;
        VisitPage(page, level, found);
        continue;
      }
      entry.walked = level;
      const TextArray pages = entry.pages;
      for (const Text& url : pages) Meet(url, level + 1);
    }
  }
}

void CrawlTask::PushPhase(int parallel) {
  SetState(TaskState::Pushing);
  // Only closing gives up a push in flight: a stop asked for while
  // crawling leads into this phase.
  const auto pushesAbandoned = [this] { return abandoned_.load(); };
  const TransferScope pushRequests(pushesAbandoned);
  lastRemain_.clear();
  pushSite_ = crawler_.PushSite(settings_.site);
  remainInArrivalOrder_ = parallel > 1 && !state_.batchPush.load();
  const auto pushOf = [this](std::string_view urls) { return PushOf(urls); };
  if (state_.batchPush.load()) {
    PushInBatches([&](std::string_view urls) { return pushOf(urls)(); }, settings_.token);
    return;
  }
  std::optional<RequestPool> pushPool;
  if (parallel > 1) pushPool.emplace(parallel, pushesAbandoned);
  PushAhead ahead(pushPool ? &*pushPool : nullptr);
  // Nothing goes out ahead until the daily log has taken a success (or a
  // push has failed): on a disk that cannot keep entries, the first
  // success stops the phase before another push is sent.
  bool sendAhead = false;
  // Entries whose success is on disk already, recorded together with an
  // earlier entry's (replies in hand share one append and one sync).
  std::map<std::size_t, UrlVerdict> recordedEarly;
  // After "over quota" the interface takes nothing more today: the other
  // URLs are not sent, and go through the lines and counters as failed
  // pushes, as they would have been.
  bool overQuota = false;
  const std::size_t count = state_.pushList.Count();
  // The pushes of the entries after `from` (zero-based) go out ahead
  // (parallel > 1), up to the pool's width; their replies are applied when
  // their turn comes, as if sent then. Called at every turn, and before a
  // group's sync so that pushes travel while the disk works.
  const auto sendAheadFrom = [&](std::size_t from) {
    if (!sendAhead || overQuota) return;
    ahead.SendAhead(from, count, [&](std::size_t k) -> std::optional<PushAhead::Send> {
      const Text next = state_.pushList.At(k + 1);
      if (state_.todaySuccessLog.Contains(next)) return std::nullopt;
      return pushOf(next);
    });
  };
  for (std::size_t i = 1; i <= count && !endPushes_.load(); ++i) {
    const Text url = state_.pushList.At(i);
    Log(Utf8ToText("开始推送【") + url + Utf8ToText("】"));
    // Another process may have pushed it meanwhile, or a new day begun.
    RefreshTodaySuccessLog(state_, ports_.clock);
    sendAheadFrom(i - 1);
    UrlVerdict verdict;
    bool recorded = false;
    bool replied = false;  // a push of this entry was answered
    if (auto early = recordedEarly.extract(i)) {
      verdict = std::move(early.mapped());
      recorded = true;
    } else if (state_.todaySuccessLog.Contains(url)) {
      Log(Utf8ToText("【") + url + Utf8ToText("】今日已推送成功,无需重复提交"));
      verdict = AlreadyPushedVerdict();
    } else if (overQuota) {
      verdict = OverQuotaVerdict();
    } else {
      const PushResult result = ahead.Take(i - 1, pushOf(url));
      overQuota = IsOverQuota(result);
      verdict = JudgeSinglePush(result, settings_.token);
      if (verdict.state == PushState::Pushed) recorded = RecordWithRepliesInHand(ahead, i, url, recordedEarly, sendAheadFrom);
      replied = true;
    }
    if (!AccountPush(url, verdict, recorded)) break;
    sendAhead = sendAhead || (replied && pushPool.has_value());
  }
  RecordUnappliedPushes(ahead.Drain());
}

bool CrawlTask::RecordWithRepliesInHand(PushAhead& ahead, std::size_t i, const Text& url,
                                        std::map<std::size_t, UrlVerdict>& recordedEarly,
                                        const std::function<void(std::size_t)>& sendAheadFrom) {
  std::vector<std::string> entries{">" + url + "<"};
  std::map<std::size_t, UrlVerdict> successes;
  const Text& token = settings_.token;
  // Entry k + 1's reply, if it was sent ahead and is a success not yet
  // recorded. Waiting for the replies in flight costs no more than their
  // turns would, and one sync for all of them is the cheaper disk write.
  for (std::size_t k = i; k < state_.pushList.Count(); ++k) {
    const PushResult* reply = ahead.AwaitSentAhead(k);
    if (!reply) break;
    UrlVerdict verdict = JudgeSinglePush(*reply, token);
    const Text next = state_.pushList.At(k + 1);
    if (verdict.state != PushState::Pushed || state_.todaySuccessLog.Contains(next)) break;
    entries.push_back(">" + next + "<");
    successes.emplace(k + 1, std::move(verdict));
  }
  // A single entry is left to AccountPush, which reports a failed write.
  if (entries.size() == 1) return false;
  // The next pushes go out before the sync: the disk and the network work
  // at the same time. A failed write leaves them unrecorded, like the group.
  sendAheadFrom(i - 1 + entries.size());
  if (!RecordPushSuccesses(state_, ports_.clock, entries)) return false;
  for (auto& [entry, verdict] : successes) {
    ahead.Take(entry - 1, [] { return PushResult{}; });  // in hand: sends nothing
    recordedEarly.emplace(entry, std::move(verdict));
  }
  return true;
}

void CrawlTask::RecordUnappliedPushes(std::vector<PushAhead::Unapplied> replies) {
  // Pushes sent ahead of the point where the phase ended reached the
  // interface all the same; those it accepted go to the daily log, shown
  // nowhere, so that no run pushes them again today.
  if (recordFailed_.load()) return;
  std::vector<std::string> entries;
  for (const PushAhead::Unapplied& unapplied : replies) {
    const Text url = state_.pushList.At(unapplied.entry + 1);
    if (JudgeSinglePush(unapplied.reply, {}).state != PushState::Pushed || state_.todaySuccessLog.Contains(url)) continue;
    entries.push_back(">" + url + "<");
  }
  std::string whyNot;
  if (entries.empty() || RecordPushSuccesses(state_, ports_.clock, entries, &whyNot)) return;
  recordFailed_.store(true);
  for (const std::string& entry : entries) {
    Log(Utf8ToText("推送成功日志【" + state_.todaySuccessLog.Path() + "】写入失败：" + whyNot + "；【") +
        entry.substr(1, entry.size() - 2) + Utf8ToText("】已推送成功但未记录"));
  }
}

namespace {

// Whether `count` is a whole number below `other` (both as the interface
// sends them).
bool IsLowerCount(const Text& count, const Text& other) {
  const auto number = [](const Text& text) -> std::optional<unsigned long long> {
    if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != Text::npos) return std::nullopt;
    return std::stoull(text);
  };
  const auto a = number(count);
  const auto b = number(other);
  return a && b && *a < *b;
}

}  // namespace

bool CrawlTask::AccountPush(const Text& url, const UrlVerdict& verdict, bool recorded) {
  if (verdict.state == PushState::Pushed || verdict.state == PushState::Failed) {
    // Pushes sent together are counted by the interface in the order they
    // arrive, not in list order: the lowest count heard is the one that
    // holds. One at a time, the last reply's is the lowest.
    if (!remainInArrivalOrder_ || !IsLowerCount(lastRemain_, verdict.remain)) lastRemain_ = verdict.remain;
  }
  PushOutcome outcome;
  outcome.url = url;
  outcome.state = verdict.state;
  outcome.kind = verdict.kind;
  outcome.reason = verdict.reason;
  if (const auto page = walk_.find(url); page != walk_.end()) outcome.level = page->second.met;
  ports_.events.OnOutcome(outcome);
  ++state_.submittedCount;
  if (verdict.state == PushState::Pushed) {
    ++state_.successCount;
    // On disk before it is shown: a success the log cannot keep would be
    // pushed again tomorrow, so the phase stops instead of going on.
    std::string whyNot;
    if (!recorded && !RecordPushSuccess(state_, ports_.clock, ">" + url + "<", &whyNot)) {
      recordFailed_.store(true);
      Log(Utf8ToText("推送成功日志【" + state_.todaySuccessLog.Path() + "】写入失败：" + whyNot + "；【") + url +
          Utf8ToText("】已推送成功但未记录，推送已停止"));
      ShowCounters(lastRemain_);
      return false;
    }
    Log(Utf8ToText("推送【") + url + Utf8ToText("】成功"));
  } else {
    Log(Utf8ToText("推送【") + url + Utf8ToText("】失败"));
    Log(Utf8ToText("原因：") + verdict.reason);
  }
  ShowCounters(lastRemain_);
  return true;
}

void CrawlTask::ShowCounters(const Text& remain) {
  ports_.events.OnCounters({static_cast<std::size_t>(state_.submittedCount),
                            static_cast<std::size_t>(state_.successCount), state_.pushList.Count(), remain});
}

PushAhead::Send CrawlTask::PushOf(std::string_view urls) const {
  return [api = state_.endpoints.pushApi, site = pushSite_, token = settings_.token, urls = Text(urls),
          timeout = options_.pushTimeoutSeconds] { return PushUrls(api, site, token, urls, timeout); };
}

}  // namespace qc
