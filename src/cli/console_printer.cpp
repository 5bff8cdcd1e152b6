#include "cli/console_printer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <utility>

#include "app/activity_log.h"
#include "app/ports.h"
#include "base/encoding.h"
#include "base/printable.h"
#include "cli/run_report.h"
#include "engine/task_summary.h"

namespace qc {
namespace {

// One lock for stdout and stderr alike: a message never lands inside
// another line, nor inside the status line.
std::mutex outputMutex;

// The status line as it stands on its terminal (under outputMutex).
struct ShownStatus {
  FILE* stream = nullptr;  // null: no status line
  std::string text;
  bool visible = false;
};
ShownStatus shownStatus;
// For a signal handler, which cannot take the lock: the descriptor while
// the line is visible, else -1.
std::atomic<int> visibleStatusFd{-1};
static_assert(std::atomic<int>::is_always_lock_free);

// The stream whose lines stay in its buffer (under outputMutex), and
// whether a write to it failed since: the lines in its buffer are lost.
FILE* bufferedStream = nullptr;
bool bufferedFailed = false;

// The write end of the pipe that wakes the flushing thread, for a signal
// handler: -1 when no printer buffers.
std::atomic<int> flushRequestFd{-1};
// What the flushing thread is woken for, besides an exit status.
constexpr unsigned char kEndBuffering = 0;
constexpr unsigned char kTerminated = 255;
// SIGTERM's handling before the printer buffered; SIGTERMs since then.
struct sigaction terminateBefore {};
std::atomic<int> terminations{0};
// The longest a buffered line waits.
constexpr int kFlushIntervalMs = 1000;

// Back to the start of the line, and the line cleared.
constexpr std::string_view kEraseLine = "\r\x1b[K";

bool WriteAll(FILE* stream, std::string_view bytes) {
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size() && std::fflush(stream) == 0;
  if (!written) std::clearerr(stream);
  return written;
}

// With outputMutex held.
void EraseStatusLocked() {
  if (!shownStatus.visible) return;
  visibleStatusFd.store(-1);
  WriteAll(shownStatus.stream, kEraseLine);
  shownStatus.visible = false;
}

// With outputMutex held; false when buffered lines were lost.
bool FlushBufferedLocked() {
  if (bufferedStream && std::fflush(bufferedStream) != 0) {
    std::clearerr(bufferedStream);
    bufferedFailed = true;
  }
  return !bufferedFailed;
}

// SIGTERM while lines are buffered: they are written out first, and the
// process then ends by the signal as it would have. A second SIGTERM ends
// it at once (the output may be stuck behind a reader that reads nothing).
void OnTerminate(int) {
  if (terminations.fetch_add(1) == 0 && ExitAfterFlush(kTerminated)) return;
  signal(SIGTERM, SIG_DFL);
  raise(SIGTERM);
}

// The reader of a pipe or socket is gone.
bool ReaderGone(short revents) { return (revents & (POLLERR | POLLHUP | POLLNVAL)) != 0; }

}  // namespace

std::string ForTerminal(const Text& text) {
  std::string line = TextToUtf8(text);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return PrintableUtf8(line);
}

bool PrintLine(FILE* stream, std::string_view line) {
  std::lock_guard lock(outputMutex);
  EraseStatusLocked();
  const bool buffered = stream == bufferedStream;
  // stdout and stderr may be one file: a line to the other stream comes
  // after the lines buffered before it.
  if (!buffered) FlushBufferedLocked();
  const bool written = std::fwrite(line.data(), 1, line.size(), stream) == line.size() &&
                       std::fputc('\n', stream) != EOF && (buffered || std::fflush(stream) == 0);
  if (!written) {
    std::clearerr(stream);
    if (buffered) bufferedFailed = true;
  }
  return written && !(buffered && bufferedFailed);
}

void EraseStatusLineNow() noexcept {
  const int fd = visibleStatusFd.exchange(-1);
  if (fd >= 0) static_cast<void>(!write(fd, kEraseLine.data(), kEraseLine.size()));
}

ConsolePrinter::ConsolePrinter(FILE* out, bool quiet, std::function<void()> onOutputLost)
    : out_(out), quiet_(quiet), onOutputLost_(std::move(onOutputLost)) {}

bool ExitAfterFlush(int status) noexcept {
  const int fd = flushRequestFd.load();
  const auto code = static_cast<unsigned char>(status);
  return fd >= 0 && write(fd, &code, 1) == 1;
}

ConsolePrinter::~ConsolePrinter() {
  EndBuffering();
  EndStatusLine();
}

void ConsolePrinter::StartBuffering() {
  if (flushThread_.joinable() || isatty(fileno(out_)) == 1) return;
  int wake[2] = {-1, -1};
  // Without the pipe, lines go one write each as before.
  if (pipe2(wake, O_CLOEXEC) != 0) return;
  {
    std::lock_guard lock(outputMutex);
    bufferedStream = out_;
    bufferedFailed = false;
  }
  flushWakeFd_ = wake[1];
  flushRequestFd.store(wake[1]);
  terminations.store(0);
  struct sigaction action {};
  action.sa_handler = OnTerminate;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, &terminateBefore);
  flushThread_ = std::thread([this, fd = wake[0]] {
    FlushEverySecond(fd);
    close(fd);
  });
}

bool ConsolePrinter::EndBuffering() {
  if (flushThread_.joinable()) {
    sigaction(SIGTERM, &terminateBefore, nullptr);
    flushRequestFd.store(-1);
    const unsigned char end = kEndBuffering;
    // The thread only reads this pipe: a write to it cannot block.
    static_cast<void>(!write(flushWakeFd_, &end, 1));
    flushThread_.join();
    close(flushWakeFd_);
    flushWakeFd_ = -1;
    bool flushed = false;
    {
      std::lock_guard lock(outputMutex);
      flushed = FlushBufferedLocked();
      bufferedStream = nullptr;
    }
    if (!flushed) OutputFailed();
  }
  return !outputLost_.load();
}

void ConsolePrinter::FlushEverySecond(int wakeFd) {
  bool watchReader = true;
  for (;;) {
    // Events 0: only the reader's end (POLLERR, POLLHUP) is reported.
    pollfd watched[2] = {{wakeFd, POLLIN, 0}, {watchReader ? fileno(out_) : -1, 0, 0}};
    const int ready = poll(watched, 2, kFlushIntervalMs);
    unsigned char code = kEndBuffering;
    const bool woken = ready > 0 && (watched[0].revents & POLLIN) != 0 && read(wakeFd, &code, 1) == 1;
    bool flushed = false;
    {
      std::lock_guard lock(outputMutex);
      flushed = FlushBufferedLocked();
    }
    // A reader that went away loses the lines still to come: the run ends
    // now, not when the next line finds out.
    if (watchReader && ReaderGone(watched[1].revents)) {
      watchReader = false;
      flushed = false;
    }
    if (!flushed) OutputFailed();
    if (!woken) continue;
    if (code == kEndBuffering) return;
    EraseStatusLineNow();
    if (code == kTerminated) {
      signal(SIGTERM, SIG_DFL);
      raise(SIGTERM);
    }
    _exit(code);
  }
}

void ConsolePrinter::ListUrlsTo(FILE* list) {
  list_ = list;
  std::lock_guard lock(mutex_);
  figures_.preview = true;
}

void ConsolePrinter::StartStatusLine(FILE* terminal) {
  if (statusThread_.joinable()) return;
  {
    std::lock_guard lock(outputMutex);
    shownStatus = {terminal, {}, false};
  }
  {
    std::lock_guard lock(mutex_);
    statusStream_ = terminal;
    started_ = std::chrono::steady_clock::now();
  }
  statusEnding_ = false;
  statusThread_ = std::thread([this] {
    std::unique_lock lock(statusMutex_);
    while (!statusEnding_) {
      lock.unlock();
      DrawStatusLine();
      lock.lock();
      statusWake_.wait_for(lock, std::chrono::milliseconds(100), [this] { return statusEnding_; });
    }
  });
}

void ConsolePrinter::EndStatusLine() {
  if (!statusThread_.joinable()) return;
  {
    std::lock_guard lock(statusMutex_);
    statusEnding_ = true;
  }
  statusWake_.notify_all();
  statusThread_.join();
  std::lock_guard lock(outputMutex);
  EraseStatusLocked();
  shownStatus = {};
}

std::string ConsolePrinter::StatusText() {
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(mutex_);
  std::size_t width = statusStream_ ? TerminalColumns(statusStream_) : 0;
  // Text in the last column makes some terminals wrap, and the next
  // redraw would then start on the wrong line.
  if (width > 1) --width;
  return FormatStatusLine(figures_, rate_.At(now, requests_),
                          std::chrono::duration_cast<std::chrono::seconds>(now - started_), width);
}

void ConsolePrinter::DrawStatusLine() {
  const std::string text = StatusText();
  std::lock_guard lock(outputMutex);
  if (!shownStatus.stream || (shownStatus.visible && shownStatus.text == text)) return;
  // Drawn over what was there: the previous text may have been longer.
  WriteAll(shownStatus.stream, "\r" + text + "\x1b[K");
  shownStatus.text = text;
  shownStatus.visible = true;
  visibleStatusFd.store(fileno(shownStatus.stream));
}

void ConsolePrinter::OnLog(const LogEntry& entry) {
  if (!quiet_) PrintResult(ForTerminal(FormatLogEntry(entry)));
}

bool ConsolePrinter::PrintResult(std::string_view line) { return Print(out_, line); }

bool ConsolePrinter::Print(FILE* stream, std::string_view line) {
  if (outputLost_.load()) return false;
  if (PrintLine(stream, line)) return true;
  OutputFailed();
  return false;
}

void ConsolePrinter::OutputFailed() {
  if (!outputLost_.exchange(true) && onOutputLost_) onOutputLost_();
}

void ConsolePrinter::OnCounters(const PushCounters& counters) {
  std::lock_guard lock(mutex_);
  figures_.push = counters;
}

void ConsolePrinter::OnOutcome(const PushOutcome& outcome) {
  {
    std::lock_guard lock(mutex_);
    summary_.Add(outcome);
    anyRecorded_ = anyRecorded_ || outcome.state == PushState::Pushed || outcome.state == PushState::Unrecorded;
    if (keepAllOutcomes_ || IsFailure(outcome.state) || outcome.kind != FailureKind::None) outcomes_.push_back(outcome);
    if (IsFailure(outcome.state)) ++figures_.failed;
    // A batch's URLs count one each: near enough for a rate.
    if (outcome.state == PushState::Pushed || outcome.state == PushState::Failed) ++requests_;
  }
  if (list_ && outcome.state == PushState::WouldPush) Print(list_, ForTerminal(outcome.url));
  // A quiet run shows no log, but a push the interface took and the disk
  // did not keep may be pushed again tomorrow: someone must hear of it.
  if (quiet_ && outcome.state == PushState::Unrecorded) {
    PrintLine(stderr, "【" + ForTerminal(outcome.url) + "】" + ForTerminal(outcome.reason));
  }
}

void ConsolePrinter::OnProgress(const CrawlProgress& progress) {
  std::lock_guard lock(mutex_);
  figures_.crawl = progress;
  ++requests_;  // the check of one entry: its GET
}

void ConsolePrinter::OnFilterIndexedOff() {
  std::lock_guard lock(mutex_);
  filterIndexedOff_ = true;
}

void ConsolePrinter::PrintSummary() {
  const CounterTexts labels = CounterTextsOf(Counters());
  for (const Text* label : {&labels.progress, &labels.success, &labels.submitted, &labels.remain}) {
    PrintResult(ForTerminal(*label));
  }
  for (const auto& [reason, count] : FailuresByReason(Outcomes())) {
    PrintResult("失败原因【" + PrintableUtf8(reason) + "】：" + std::to_string(count));
  }
  // Every push refused for one cause (a wrong token, usually): said in one
  // line with the setting to check, as the window says it.
  TaskSummary summary;
  {
    std::lock_guard lock(mutex_);
    summary = summary_.Summary();
  }
  const Text cause = CommonCauseLine(summary);
  if (!cause.empty()) PrintResult(ForTerminal(cause));
  PrintTargetSummary();
}

void ConsolePrinter::PrintTargetSummary() {
  TaskSummary summary;
  {
    std::lock_guard lock(mutex_);
    summary = summary_.Summary();
  }
  // The lines the window's summary shows.
  for (const Text& line : TargetSummaryLines(summary)) PrintResult(ForTerminal(line));
}

void ConsolePrinter::OnTargetOutcome(const TargetOutcome& outcome) {
  std::lock_guard lock(mutex_);
  summary_.Add(outcome);
  targetOutcomes_.push_back(outcome);
}

std::vector<TargetOutcome> ConsolePrinter::TargetOutcomes() const {
  std::lock_guard lock(mutex_);
  return targetOutcomes_;
}

PushCounters ConsolePrinter::Counters() const {
  std::lock_guard lock(mutex_);
  // Before any push the labels read as the window's do at its start.
  return figures_.push.value_or(PushCounters{0, 0, 0, Text("0")});
}

void ConsolePrinter::KeepAllOutcomes(bool keep) {
  std::lock_guard lock(mutex_);
  keepAllOutcomes_ = keep;
}

bool ConsolePrinter::RefusedForTokenOrSite() const {
  std::lock_guard lock(mutex_);
  return !anyRecorded_ && qc::RefusedForTokenOrSite(outcomes_);
}

std::vector<PushOutcome> ConsolePrinter::Outcomes() const {
  std::lock_guard lock(mutex_);
  return outcomes_;
}

bool ConsolePrinter::FilterIndexedSwitchedOff() const {
  std::lock_guard lock(mutex_);
  return filterIndexedOff_;
}

}  // namespace qc
