// The program-wide state: one of each, created before the main window and
// kept until the program ends.
//
// Threads: the front end's thread, one task worker and short-lived helpers
// of the front end (the window's start check, quota request and settings
// saver) share it. The stop flag, the quota, the options a front end
// changes while a task runs and the extras are atomic; the size of
// pushList is published for other threads (PublishedCount); the keyword
// list is guarded. Every other field is touched by one thread at a time:
// the worker while a task runs, else the thread that starts tasks.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "app/daily_schedule.h"
#include "app/endpoints.h"
#include "app/extras_settings.h"
#include "app/success_log.h"
#include "app/task_settings.h"
#include "app/text_array.h"
#include "base/string_table.h"

namespace qc {

struct Ports;
class ProfileDocument;

// An ordered list of texts without repeats, with a hash index beside it so
// that membership and adding cost no scan. Appending a list and then
// removing repeats (first occurrences kept) gives the same list as adding
// its entries one by one with AppendUnique.
//
// Beside the list it keeps texts that are not (yet) in it, each named by
// its number (Keep): the crawl names every page it meets here, listed or
// not, so that a URL of the task is stored once, whichever lists name it.
class UrlList {
 public:
  UrlList() = default;
  UrlList(const UrlList&) = delete;
  UrlList& operator=(const UrlList&) = delete;

  std::size_t Count() const { return order_.size(); }
  // The count, readable from another thread; it may lag one change behind.
  std::size_t PublishedCount() const { return published_.load(std::memory_order_acquire); }
  // 1-based; the empty text outside 1..Count(). The view stays valid until
  // Clear.
  std::string_view At(std::size_t index) const;
  // The kept number of entry `index` (1-based, within 1..Count()).
  std::uint32_t NumberAt(std::size_t index) const { return order_[index - 1]; }
  bool Contains(std::string_view text) const;
  // Adds `text` at the end unless it is already there; true when added.
  bool AppendUnique(std::string_view text);
  void AppendUnique(const TextArray& list);
  // Empties the list and forgets every kept text.
  void Clear();
  TextArray ToTextArray() const;

  // The number of `text` among the kept texts (the list's included),
  // stored when new, without adding it to the list; stays until Clear.
  std::uint32_t Keep(std::string_view text);
  // The number of `text`, or StringTable::npos when it was never kept.
  std::size_t KeptNumber(std::string_view text) const { return texts_.Find(text); }
  // The kept text of `number`; the view stays valid until Clear.
  std::string_view Kept(std::uint32_t number) const { return texts_.At(number); }

 private:
  void Publish() { published_.store(order_.size(), std::memory_order_release); }

  // Each URL once, packed: a crawl's lists name every page of the site.
  StringTable texts_;
  std::vector<std::uint32_t> order_;  // the list: numbers of texts_
  std::vector<bool> listed_;          // by number: in the list
  std::atomic<std::size_t> published_{0};
};

struct AppState {
  double version = 0;
  UrlList pushList;
  // The indexed check: the user may switch it while a task runs; the
  // search engine's security check switches it off.
  std::atomic<bool> filterIndexed{false};
  // The quota as a number (the quota test's limit): the user may change it
  // while a task runs.
  std::atomic<double> quota{0};
  std::atomic<bool> batchPush{false};  // [Push] Batch: push in batches
  // [Schedule]: the front end's thread, or its helper during a scheduled
  // start (never both at once).
  DailySchedule schedule;
  std::atomic<int> stopRequested{0};
  SuccessLog todaySuccessLog;
  TextArray crawledUrls;
  int submittedCount = 0;
  int successCount = 0;
  UrlList rejectedUrls;
  UrlList visitedPages;

  // Where Bd_Config.ini and the daily logs live, and the outside services.
  std::string runDirectory;
  Endpoints endpoints;
  // The [Extras] options: push history, sitemaps, robots rules.
  ExtrasSettings extras;

  // The Content-Type keywords (written by the window, read by the worker).
  TextArray ContentTypeKeywords() const;
  void SetContentTypeKeywords(TextArray keywords);

 private:
  mutable std::mutex keywordsMutex_;
  TextArray contentTypeKeywords_;
};

// The version text the program parses at start.
inline constexpr std::string_view kVersionText = "2.75";

// A box's text as a number: leading blanks skipped, then an optional sign,
// digits and a decimal part; whatever follows is ignored. A text that does
// not start with a number gives 0.
double TextToNumber(std::string_view text);
// A quota box's text as the task's quota: none when it is empty, else its
// number (a text that is no number gives 0, as TextToNumber).
std::optional<double> QuotaFromText(std::string_view text);
// A number as a box shows it: the shortest text that reads back as it
// ("30", "2.5").
Text NumberToText(double number);

// What the creation steps hand the front end: the window's caption and the
// saved settings, to show in its controls (depth "1").
struct Startup {
  Text caption;
  TaskSettings settings;
};

// The main window's creation steps, headless: leftovers of writes cut short
// by a crash removed, the settings file (written with the default content
// when missing; `afterDefaultWritten` then runs, the window restarts the
// program there), "软件启动" and the caption in the log, the settings into
// the state, today's success log, the endpoints, and the stop flag cleared.
//
// Nothing when the settings file is there but cannot be used (a directory,
// a device, a FIFO, too large, UTF-16, unreadable): the reason is shown in
// a message box and nothing is loaded; the endpoints are left empty, so
// that no request reaches the real services with settings nobody chose.
std::optional<Startup> RunCreationSteps(AppState& state, const Ports& ports,
                                        const std::function<void()>& afterDefaultWritten = {});
// The same for another site profile, state.runDirectory set to it, without
// the start-up lines: its settings, today's success log, the endpoints.
std::optional<Startup> OpenRunDirectory(AppState& state, const Ports& ports, const Text& caption);
// What both share, over the loaded settings file.
std::optional<Startup> LoadRunDirectory(AppState& state, const Ports& ports, const ProfileDocument& settings,
                                        bool fileExists, const Text& caption);

}  // namespace qc
