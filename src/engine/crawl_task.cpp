#include "engine/crawl_task.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>

#include "app/activity_log.h"
#include "app/app_state.h"
#include "app/date_time.h"
#include "app/settings.h"
#include "app/success_log.h"
#include "engine/batch_push.h"
#include "engine/chosen_urls.h"
#include "engine/page_fetcher.h"
#include "engine/push_ahead.h"
#include "engine/push_client.h"
#include "engine/push_outcome.h"
#include "engine/request_pool.h"
#include "engine/quota.h"
#include "engine/url_decision.h"
#include "base/bytes.h"
#include "http/request_object.h"
#include "http/site_url.h"
#include "http/transfer_scope.h"
#include "text/regex_matcher.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace qc {
namespace {

// Page bodies and their texts, up to 16 MiB each, come and go on several
// request threads at once. glibc raises its mmap threshold after the first
// such block is freed, and from then on serves them from per-thread heaps
// that keep what was freed: a crawl of a few huge pages then held twice
// the memory it used. A fixed threshold keeps large blocks mapped, so
// each goes back to the system when freed. Once per process.
//
// A fixed threshold also fixes the trim threshold, at 128 KiB unless set:
// every page of a few hundred KiB freed on a request thread then handed
// its heap's top back (madvise, TLB flushes) and the next page faulted it
// in again, zeroed. The top of a heap may keep what one page's work takes.
void KeepLargeBlocksMapped() {
#ifdef __GLIBC__
  static std::once_flag once;
  std::call_once(once, [] {
    mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 2 * 1024 * 1024);
  });
#endif
}

// The crawl leaves its request threads' heaps full of freed small blocks
// (a page's links, URLs held for later passes) that the pushes, whose
// large blocks are mapped apart, never reuse. Once the crawl's threads
// are gone that memory goes back to the system, so that the pushes of a
// large crawl do not stack on its high-water mark.
void ReturnFreedHeapMemory() {
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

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
      extras_(state, ports_, crawler_),
      records_(state.pushList),
      accounts_(records_, state.pushList),
      walk_(state, records_, crawler_, extras_, [this](std::string_view message) { Log(message); }),
      pushPhase_(state, records_, accounts_, ports_, options_, endPushes_, abandoned_),
      indexNowPhase_(state, records_, accounts_, ports_, options_, endPushes_, abandoned_, stopNow_, wake_) {
  KeepLargeBlocksMapped();
  crawler_.SetRequestTimeout(options_.requestTimeoutMs);
  extras_.SetSitemapsDeadline(options_.sitemapsDeadlineMs);
}

CrawlTask::~CrawlTask() {
  Abandon();
  Wait();
}

void CrawlTask::Log(std::string_view message, LogKind kind) { AppendLog(ports_.events, ports_.clock, message, kind); }

void CrawlTask::Wait() {
  if (worker_.joinable()) worker_.join();
}

void CrawlTask::RequestStop() noexcept {
  stopNow_.store(true);
  state_.stopRequested.store(1);
  wake_.Wake();
}

void CrawlTask::StopPushing() noexcept {
  // Before the flag the phase tests: it then knows the stop was asked for.
  pushPhase_.AskStop();
  EndAfterCurrentUrl();
}

void CrawlTask::EndAfterCurrentUrl() noexcept {
  endPushes_.store(true);
  state_.stopRequested.store(1);
  wake_.Wake();
}

void CrawlTask::Abandon() {
  abandoned_.store(true);
  endPushes_.store(true);
  state_.stopRequested.store(1);
  wake_.Wake();
}

void CrawlTask::SetState(TaskState state) {
  {
    std::lock_guard lock(stateMutex_);
    taskState_.store(state);
  }
  stateChanged_.notify_all();
  ports_.events.OnStateChanged(state);
}

bool CrawlTask::WaitUntilIdle(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(stateMutex_);
  return stateChanged_.wait_until(lock, deadline, [this] { return taskState_.load() == TaskState::Idle; });
}

Text CrawlTask::StopQuestion() const {
  return Utf8ToText("是否停止采集开始推送URL？\r\n当前采集数量【") + std::to_string(state_.pushList.PublishedCount()) +
         Utf8ToText("】");
}

namespace {

Refusal QuotaRefusal(const PushResult& result, std::string_view token) {
  Text reason = FailureReason(result, token);
  if (result.status == 200 && result.message.empty()) reason = Utf8ToText("接口未回复剩余配额");
  return Refusal{Utf8ToText("获取配额失败！原因：") + reason, MessageIcon::Warning};
}

// Why the site's own address failed its check, in the user's words: a
// silence is a time-out, not a wrong address; a refused connection and a
// host name without an address say so.
Refusal SiteCheckRefusal(const Text& site, const Text& elsewhere, const Text& error,
                         std::chrono::steady_clock::duration waited) {
  if (!elsewhere.empty()) {
    return Refusal{Utf8ToText("网站地址【") + site + Utf8ToText("】跳转到了其他网站【") + elsewhere +
                       Utf8ToText("】，任务未开始。只接受同一网站内的跳转（加或去掉www.、http改为https），请填写实际的网站地址"),
                   MessageIcon::Error};
  }
  if (error == kTimedOutError) {
    const auto seconds = std::max<long long>(
        1, (std::chrono::duration_cast<std::chrono::milliseconds>(waited).count() + 500) / 1000);
    return Refusal{Utf8ToText("网站【") + site + Utf8ToText("】" + std::to_string(seconds) +
                                                        "秒内没有回应（请求超时），请确认网站能否打开，或稍后再试！"),
                   MessageIcon::Warning};
  }
  if (error == kRefusedError) {
    return Refusal{Utf8ToText("网站【") + site + Utf8ToText("】拒绝连接，请检查网址和端口是否正确、网站是否在运行！"),
                   MessageIcon::Error};
  }
  if (error == kUnresolvedError) {
    return Refusal{Utf8ToText("网站【") + site + Utf8ToText("】的域名无法解析（DNS解析失败），请检查网址是否写错！"),
                   MessageIcon::Error};
  }
  return Refusal{Utf8ToText("URL链接错误,请检查！"), MessageIcon::Error};
}

}  // namespace

Refusal BusyRunDirectoryRefusal(const std::string& holder) {
  const std::size_t space = holder.find(' ');
  if (holder.empty() || space == std::string::npos) {
    return Refusal{Utf8ToText("另一个任务正在此目录中运行，请等它结束后再试！"), MessageIcon::Warning, true};
  }
  return Refusal{Utf8ToText("另一个任务正在此目录中运行（进程 " + holder.substr(0, space) + "，开始于 " +
                            holder.substr(space + 1) + "），请等它结束后再试！"),
                 MessageIcon::Warning, true};
}

std::variant<RunLock, Refusal> CrawlTask::LockRunDirectory(bool wait) {
  const std::string started = TextToUtf8(FormatDateTime(ports_.clock.Now(), "yyyy-MM-dd", " HH:mm:ss", true));
  // A wait ends with the confirmed stop (Ctrl-C).
  RunLockAttempt attempt = wait ? WaitLockRunDirectory(state_.runDirectory, started,
                                                       [this] { return state_.stopRequested.load() != 0; })
                                : TryLockRunDirectory(state_.runDirectory, started);
  if (attempt.status == RunLockStatus::Acquired) return std::move(attempt.lock);
  if (attempt.status == RunLockStatus::Busy) return BusyRunDirectoryRefusal(attempt.holder);
  return Refusal{Utf8ToText("无法锁定运行目录【" + RunLockPath(state_.runDirectory) + "】：" + attempt.whyNot),
                 MessageIcon::Error};
}

std::optional<Refusal> CrawlTask::UnreadableDailyLog(bool indexNow) {
  RefreshTodaySuccessLog(state_, ports_.clock);
  std::string path = state_.todaySuccessLog.Path();
  std::string problem = state_.todaySuccessLog.ReadProblem();
  if (problem.empty() && indexNow) problem = indexNowPhase_.DailyLogProblem(path);
  if (problem.empty()) return std::nullopt;
  return Refusal{Utf8ToText("今日推送成功日志【" + path + "】无法读取：" + problem +
                            "，任务未开始（否则今日已推送的URL会再推送一次）。请检查或移走该文件后再试"),
                 MessageIcon::Error};
}

std::optional<Refusal> CrawlTask::Start(const TaskSettings& settings, RunLock held) {
  if (taskState_.load() != TaskState::Idle) return Refusal{{}, MessageIcon::None};
  // Idle once the last task's final step is done; its thread is ending or
  // gone.
  Wait();
  // The crawl's quota test must see this task's quota, not the last one's.
  state_.quota.store(settings.quota.value_or(0));
  state_.stopRequested.store(0);
  // The counters are this task's: a second task counts from zero.
  state_.submittedCount = state_.successCount = 0;
  // Before the start check: a second task on the directory would crawl and
  // push the same URLs again.
  if (!held.held()) {
    auto locked = LockRunDirectory(settings.waitForRunDirectory);
    if (auto* refusal = std::get_if<Refusal>(&locked)) return std::move(*refusal);
    held = std::move(std::get<RunLock>(locked));
  }
  if (!settings.dryRun) {
    if (auto refusal = UnreadableDailyLog(settings.indexNow.enabled)) return refusal;
  }
  // One trimmed address for the crawler and the check alike; the settings
  // keep what was typed.
  const Text site(TrimWhitespace(settings.site));
  crawler_.SetSite(site);
  // Credentials in the address would go into every pushed URL, the push
  // request and the logs.
  if (HasUserInfo(site)) return Refusal{UserInfoMessage(), MessageIcon::Error};
  // What needs no network first: a missing token is not worth a wait for
  // a slow site.
  // A preview sends nothing: it needs no token, and leaves the saved one alone.
  if (settings.token.empty() && !settings.dryRun) return Refusal{Utf8ToText("Token未填写！"), MessageIcon::Warning};
  if (!settings.quota) return Refusal{Utf8ToText("推送配额未填写！"), MessageIcon::Error};
  if (auto problem = IndexNowSettingsProblem(settings.indexNow, site); problem && !settings.dryRun) {
    return Refusal{std::move(*problem), MessageIcon::Error};
  }
  const auto checkStarted = std::chrono::steady_clock::now();
  if (!crawler_.CheckSiteAddress(site)) {
    return SiteCheckRefusal(site, crawler_.RefusedHomeRedirect(), crawler_.SiteCheckError(),
                            std::chrono::steady_clock::now() - checkStarted);
  }
  if (!settings.dryRun) SaveSiteAndToken(state_, ports_, settings.site, settings.token);
  settings_ = settings;
  // A value built by hand may hold what no control or option lets through.
  settings_.extras.skipDays = std::clamp(settings.extras.skipDays, 0, kMaxSkipDays);
  settings_.parallelRequests = std::clamp(settings.parallelRequests, 0, kMaxParallelRequests);
  settings_.parallelPushes = std::clamp(settings.parallelPushes, 0, kMaxParallelRequests);
  state_.filterIndexed.store(settings.filterIndexed);
  state_.SetContentTypeKeywords(SplitKeywords(settings.contentTypes));
  extras_.SetSitemapOutput(settings.sitemapOutput);
  SetState(TaskState::Crawling);
  abandoned_.store(false);
  endPushes_.store(false);
  stopNow_.store(false);
  wake_.Clear();
  pushPhase_.ResetRecordFailed();
  pushPhase_.ClearStop();
  indexNowPhase_.ResetRecordFailed();
  runLock_ = std::move(held);
  worker_ = std::thread([this] { RunCrawlTask(); });
  return std::nullopt;
}

QuotaAnswer CrawlTask::FetchQuota(const Text& siteText, const Text& token) {
  const Text site(TrimWhitespace(siteText));
  // The crawler's site is the running task's: the quota asked for another
  // address must not move its crawl there.
  if (taskState_.load() == TaskState::Idle) crawler_.SetSite(site);
  if (HasUserInfo(site)) return {Refusal{UserInfoMessage(), MessageIcon::Error}, {}};
  const PushResult result = PushUrls(state_.endpoints.pushApi, site, token, site, options_.pushTimeoutSeconds);
  // A refused or unanswered request says nothing about the quota: the box
  // and the saved quota stay as the user left them, and the user learns why.
  if (result.remain.empty()) return {QuotaRefusal(result, token), {}};
  SaveQuota(state_, ports_, result.remain);
  state_.quota.store(TextToNumber(result.remain));
  return {std::nullopt, result.remain};
}

// The re-push: the chosen URLs of the site become the push list as a
// crawl would have left it, cut at the quota as the crawl's quota test
// cuts it. Only the URLs that would be sent count: one pushed today
// already stays in the list, to be told so at its turn, and uses none of
// the quota.
void CrawlTask::TakeChosenUrls() {
  const Text site(TrimWhitespace(settings_.site));
  const std::vector<Text> urls = ChosenUrlsOfSite(site, settings_.urlsToPush, [this](const Text& url) {
    Log(Utf8ToText("不是本站的URL，不推送【") + url + Utf8ToText("】"), LogKind::Skipped);
  });
  Log(Utf8ToText("重新推送所选URL：") + std::to_string(urls.size()) + Utf8ToText("个"));
  RefreshTodaySuccessLog(state_, ports_.clock);
  const double quota = state_.quota.load();
  std::size_t toSend = 0;
  std::size_t taken = 0;
  for (; taken < urls.size(); ++taken) {
    const bool pushedToday = DecideUrl({urls[taken]}, {&state_.todaySuccessLog}, {}) == UrlDecision::PushedToday;
    if (!pushedToday && Reaches(static_cast<double>(toSend), quota)) break;
    if (!pushedToday) ++toSend;
    state_.pushList.AppendUnique(urls[taken]);
  }
  if (taken < urls.size()) {
    Log(Utf8ToText("已达推送配额（" + std::to_string(toSend) + "个），其余" + std::to_string(urls.size() - taken) +
                   "个所选URL未推送"),
        LogKind::Warning);
  }
}

int CrawlTask::Width(int fromOptions, int fromSettings, int (*saved)(const AppState&)) const {
  if (fromOptions > 0) return fromOptions;
  return fromSettings > 0 ? fromSettings : saved(state_);
}

void CrawlTask::RunCrawlTask() {
  // A confirmed stop or closing ends the crawl's request in flight at once.
  const auto crawlStopped = [this] { return stopNow_.load() || abandoned_.load(); };
  const TransferScope crawlRequests(crawlStopped, options_.crawlDeadlineMs);
  // With more than one request at a time, the checks' GETs run on a pool
  // beside this thread and their replies come back in list order.
  const int parallel = Width(options_.parallelRequests, settings_.parallelRequests, ReadParallelRequests);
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
    Log(Utf8ToText("URL匹配正则为空或无效，已使用默认规则"), LogKind::Warning);
  }

  const int parallelPushes = Width(options_.parallelPushes, settings_.parallelPushes, ReadParallelPushes);
  if (settings_.urlsToPush.empty()) {
    // Each URL the crawl keeps is pushed at once, one per request, and shown
    // at its turn in the push phase; batches and previews wait for it.
    if (!settings_.dryRun && !settings_.batch) {
      pushPhase_.BeginDuringCrawl(settings_.token, [this] { return crawler_.PushSite(settings_.site); }, parallelPushes);
      walk_.SetOnGathered([this] { pushPhase_.OnGathered(); });
    }
    extras_.Begin(settings_.extras);
    walk_.Run(settings_.depth);
    walk_.SetOnGathered({});
    pushPhase_.EndOfCrawl();
  } else {
    TakeChosenUrls();
  }
  // What the pool still has in flight is given up; its replies are not needed.
  crawler_.SetPageSource(nullptr);
  fetcher.reset();
  crawlPool.reset();
  ReturnFreedHeapMemory();
  if (settings_.urlsToPush.empty()) extras_.EndOfCrawl();
  extras_.End();

  SetState(TaskState::Pushing);
  if (settings_.dryRun) {
    pushPhase_.Preview();
  } else {
    pushPhase_.Run(settings_.token, crawler_.PushSite(settings_.site), parallelPushes, settings_.batch);
    // Closing, or the output gone: no further target is started.
    if (settings_.indexNow.enabled && !endPushes_.load()) {
      indexNowPhase_.Run(settings_.indexNow, crawler_.PushSite(settings_.site), settings_.extras.skipDays);
    }
  }

  // pushList is emptied before the caption says idle: the next start may
  // come as soon as it does.
  state_.pushList.Clear();
  crawler_.ForgetRedirectedSite();
  crawler_.ForgetPageLinks();
  walk_.Clear();
  records_.Clear();
  // Before the caption says idle: the next start may come as soon as it does.
  runLock_.Release();
  SetState(TaskState::Idle);
}

}  // namespace qc
