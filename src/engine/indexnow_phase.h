// The IndexNow submission of a task: after Baidu's push phase, the task's
// accepted URLs (pushList) that IndexNow has not accepted today (nor within
// the SkipDays before), checked key file first, sent in requests of at
// most 10,000 URLs. A request still refused as too many after its tries
// ends the submissions of the run: the rest wait for the next run. Its own
// daily log, its own log lines and outcome
// events; Baidu's lines, counters and log stay as they are. Worker thread
// only, except RecordFailed.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/indexnow_settings.h"
#include "app/ports.h"
#include "app/success_log.h"
#include "base/wake_event.h"
#include "engine/accounting.h"
#include "engine/indexnow.h"
#include "engine/task_options.h"
#include "engine/url_records.h"

namespace qc {

struct AppState;

class IndexNowPhase {
 public:
  // `endPushes`: no request after the one in hand (a wait for a retry ends
  // too); `abandoned`: closing, a request in flight is given up;
  // `stopNow`: the confirmed stop, which ends a wait for a retry. `wake`
  // is woken whenever one of them is raised.
  // Its outcomes pass through `accounts` and land in `records`.
  IndexNowPhase(AppState& state, UrlRecords& records, TaskAccounts& accounts, const Ports& ports,
                const TaskOptions& options, const std::atomic<bool>& endPushes, const std::atomic<bool>& abandoned,
                const std::atomic<bool>& stopNow, const WakeEvent& wake);
  // A phase on its own, with records and an accounting step of its own.
  IndexNowPhase(AppState& state, const Ports& ports, const TaskOptions& options, const std::atomic<bool>& endPushes,
                const std::atomic<bool>& abandoned, const std::atomic<bool>& stopNow, const WakeEvent& wake);
  ~IndexNowPhase();

  // Submits pushList for `site` (the address the crawl ran on).
  void Run(const IndexNowValues& values, const Text& site, int skipDays);
  // Whether an accepted submission could not be recorded in IndexNow's
  // daily log (the phase then stopped). Any thread.
  bool RecordFailed() const { return recordFailed_.load(); }
  // Why IndexNow's daily log of today cannot be read (empty when it can),
  // its path in `path`. Not while the phase runs.
  std::string DailyLogProblem(std::string& path);
  void ResetRecordFailed() { recordFailed_.store(false); }

 private:
  struct Totals {
    std::size_t accepted = 0, failed = 0, skipped = 0, requests = 0;
  };
  void Log(std::string_view message, LogKind kind = LogKind::Info);
  // The entries of pushList to send (their URLs in IndexNow form in
  // `sent`), those accepted recently told as such; only URLs of `host`
  // under `folder` (the key location's, "/" at the root) are sent.
  void Gather(const Text& host, std::string_view folder, int skipDays, std::vector<std::size_t>& entries,
              std::vector<std::string>& sent);
  // Sends `sent` (`entries` in IndexNow form) in bodies of the options'
  // size, until one cannot be recorded or is refused as too many.
  void SubmitAll(const IndexNowValues& values, const Text& host, const Text& keyLocation,
                 const std::vector<std::size_t>& entries, const std::vector<std::string>& sent);
  // One body's request, asked again after 429 (bounded) and once after a
  // server error or no reply; the last reply.
  IndexNowReply Submit(const Text& endpoint, const std::string& body);
  // How long to wait before asking again after `reply`, or none when it is
  // not asked again (`tries`: the requests for this body so far).
  std::optional<long long> RetryWait(const IndexNowReply& reply, int tries, bool& retriedTrouble) const;
  // Says what it waits for and waits `seconds` (the options' length of a
  // second), unless the phase is to end or a stop comes first: false then.
  bool Wait(long long seconds, const IndexNowReply& reply);
  // The lines, daily log entries and outcomes of one request's entries;
  // false when its success could not be recorded.
  bool AccountRequest(std::span<const std::size_t> entries, const IndexNowReply& reply);
  // `entries`, all with one outcome, through the accounting step.
  bool Account(std::span<const std::size_t> entries, TargetState state, const Text& reason);
  // The daily log's and the shown side of the accounting step.
  bool Record(const std::vector<std::string>& entries, std::string& whyNot);
  bool Show(std::span<Completion> group, const std::string& whyNot);

  // The records and the accounting step of a phase on its own.
  struct Own {
    explicit Own(UrlList& list) : records(list), accounts(records, list) {}
    UrlRecords records;
    TaskAccounts accounts;
  };
  IndexNowPhase(AppState& state, std::unique_ptr<Own> own, const Ports& ports, const TaskOptions& options,
                const std::atomic<bool>& endPushes, const std::atomic<bool>& abandoned,
                const std::atomic<bool>& stopNow, const WakeEvent& wake);

  AppState& state_;
  std::unique_ptr<Own> own_;
  UrlRecords& records_;
  TaskAccounts& accounts_;
  Ports ports_;
  const TaskOptions& options_;
  const std::atomic<bool>& endPushes_;
  const std::atomic<bool>& abandoned_;
  const std::atomic<bool>& stopNow_;
  const WakeEvent& wake_;
  std::atomic<bool> recordFailed_{false};
  SuccessLog todayLog_;  // IndexNow's daily log
  Totals totals_;
};

}  // namespace qc
