// The console front end's sink of task events: every activity-log entry is
// one UTF-8 line on the terminal, and the latest counters and every URL's
// outcome are kept for the summary and the run report.
#pragma once

#include <atomic>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/task_events.h"
#include "engine/push_outcome.h"

namespace qc {

// A text of the core as one terminal line: UTF-8, the line breaks at its
// end dropped and those inside it turned into blanks.
std::string ForTerminal(const Text& text);

// Writes `line` and a line break to `stream` and flushes it, one line at a
// time across threads; false when it could not be written.
bool PrintLine(FILE* stream, std::string_view line);

class ConsolePrinter final : public TaskEvents {
 public:
  // `quiet`: the log entries are not printed, the results are.
  // `onOutputLost` runs once, on the thread whose line could not be
  // written (stdout closed by `| head`, a full disk).
  ConsolePrinter(FILE* out, bool quiet, std::function<void()> onOutputLost);

  void OnLog(const LogEntry& entry) override;
  void OnStateChanged(TaskState) override {}
  void OnCounters(const PushCounters& counters) override;
  void OnOutcome(const PushOutcome& outcome) override;
  void OnFilterIndexedOff() override;

  // A line of the results, printed when quiet too. Once a line could not
  // be written nothing more is tried: false.
  bool PrintResult(std::string_view line);
  // The end of a task: the four counter labels, then the failures by
  // reason, most frequent first.
  void PrintSummary();

  bool OutputLost() const { return outputLost_.load(); }
  PushCounters Counters() const;
  std::vector<PushOutcome> Outcomes() const;
  // Whether the indexed check switched itself off during the task.
  bool FilterIndexedSwitchedOff() const;

 private:
  FILE* const out_;
  const bool quiet_;
  const std::function<void()> onOutputLost_;
  std::atomic<bool> outputLost_{false};

  mutable std::mutex mutex_;
  // Before any push the labels read as the window's do at its start.
  PushCounters counters_{0, 0, 0, Text("0")};
  std::vector<PushOutcome> outcomes_;
  bool filterIndexedOff_ = false;
};

}  // namespace qc
