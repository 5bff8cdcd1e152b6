// The console front end's sink of task events: every activity-log entry is
// one UTF-8 line on the terminal, and the latest counters and every URL's
// outcome are kept for the summary and the run report. On a terminal, a
// live status line besides.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/task_events.h"
#include "cli/status_line.h"
#include "engine/push_outcome.h"
#include "engine/task_summary.h"

namespace qc {

// A text of the core as one terminal line: UTF-8, the line breaks at its
// end dropped, those inside it turned into blanks and every other control
// character replaced (PrintableUtf8).
std::string ForTerminal(const Text& text);

// Writes `line` and a line break to `stream` and flushes it, one line at a
// time across threads, the status line erased first; false when it could
// not be written.
bool PrintLine(FILE* stream, std::string_view line);

// Erases the status line now, if one is shown. Only writes to a file
// descriptor, so a signal handler may call it.
void EraseStatusLineNow() noexcept;

// While a printer buffers its output (ConsolePrinter::StartBuffering), asks
// its flushing thread to write out what is buffered and end the process
// with `status`; false when no printer buffers, and the caller ends it.
// Only writes to a pipe, so a signal handler may call it.
bool ExitAfterFlush(int status) noexcept;

class ConsolePrinter final : public TaskEvents {
 public:
  // `quiet`: the log entries are not printed, the results are.
  // `onOutputLost` runs once, on the thread whose line could not be
  // written (stdout closed by `| head`, a full disk).
  ConsolePrinter(FILE* out, bool quiet, std::function<void()> onOutputLost);
  // Ends the status line.
  ~ConsolePrinter() override;
  ConsolePrinter(const ConsolePrinter&) = delete;
  ConsolePrinter& operator=(const ConsolePrinter&) = delete;

  // A dry run: each URL that would be pushed is one line on `list`, in
  // order; call before the task starts.
  void ListUrlsTo(FILE* list);
  // The live status line on `terminal`, redrawn up to 10 times a second
  // from the events, until EndStatusLine; one printer at a time.
  void StartStatusLine(FILE* terminal);
  // Stops redrawing and erases the line.
  void EndStatusLine();

  // When the output stream is not a terminal, lines to it stay in its
  // buffer until a thread of the printer writes them out: at least once a
  // second, at once when the reader goes away, before a line to another
  // stream, on ExitAfterFlush and on SIGTERM. One printer at a time; until
  // EndBuffering or the printer's end.
  void StartBuffering();
  // Writes out the buffered lines and goes back to one write per line;
  // false when the output was lost.
  bool EndBuffering();

  void OnLog(const LogEntry& entry) override;
  void OnStateChanged(TaskState) override {}
  void OnCounters(const PushCounters& counters) override;
  void OnOutcome(const PushOutcome& outcome) override;
  void OnProgress(const CrawlProgress& progress) override;
  void OnFilterIndexedOff() override;
  void OnTargetOutcome(const TargetOutcome& outcome) override;

  // A line of the results, printed when quiet too. Once a line could not
  // be written nothing more is tried: false.
  bool PrintResult(std::string_view line);
  // The end of a task: the four counter labels, then the failures by
  // reason, most frequent first; then IndexNow's totals and failures, when
  // the task submitted to it.
  void PrintSummary();
  // IndexNow's totals and failures by reason, when it took part.
  void PrintTargetSummary();

  // Every outcome is kept for Outcomes() (a run report lists them all)
  // unless told otherwise before the task starts: then only those the
  // summary names (failures, refusals) are, and a long run holds no copy of
  // every URL here.
  void KeepAllOutcomes(bool keep);

  bool OutputLost() const { return outputLost_.load(); }
  PushCounters Counters() const;
  std::vector<PushOutcome> Outcomes() const;
  // Nothing was pushed because the token or the site was refused.
  bool RefusedForTokenOrSite() const;
  std::vector<TargetOutcome> TargetOutcomes() const;
  // Whether the indexed check switched itself off during the task.
  bool FilterIndexedSwitchedOff() const;
  // The status line's text as it would be drawn now.
  std::string StatusText();

 private:
  bool Print(FILE* stream, std::string_view line);
  void OutputFailed();
  void DrawStatusLine();
  void FlushEverySecond(int wakeFd);

  FILE* const out_;
  const bool quiet_;
  const std::function<void()> onOutputLost_;
  std::atomic<bool> outputLost_{false};
  FILE* list_ = nullptr;

  mutable std::mutex mutex_;
  std::vector<PushOutcome> outcomes_;
  bool keepAllOutcomes_ = true;
  bool anyRecorded_ = false;  // an outcome pushed, or pushed and unrecorded
  TaskSummaryCounter summary_;
  std::vector<TargetOutcome> targetOutcomes_;
  bool filterIndexedOff_ = false;
  // The status line's figures (under mutex_): requests counts the crawl's
  // checks and the pushes answered.
  StatusFigures figures_;
  std::size_t requests_ = 0;
  RequestRate rate_;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  FILE* statusStream_ = nullptr;

  // The thread that redraws the status line.
  std::thread statusThread_;
  std::mutex statusMutex_;
  std::condition_variable statusWake_;
  bool statusEnding_ = false;

  // The thread that writes out buffered lines, and the pipe that wakes it.
  std::thread flushThread_;
  int flushWakeFd_ = -1;
};

}  // namespace qc
