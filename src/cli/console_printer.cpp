#include "cli/console_printer.h"

#include <string>
#include <utility>

#include "app/activity_log.h"
#include "app/ports.h"
#include "base/encoding.h"
#include "cli/run_report.h"

namespace qc {
namespace {

// One lock for stdout and stderr alike: a message never lands inside
// another line.
std::mutex outputMutex;

}  // namespace

std::string ForTerminal(const Text& text) {
  std::string line = TextToUtf8(text);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  for (char& c : line) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return line;
}

bool PrintLine(FILE* stream, std::string_view line) {
  std::lock_guard lock(outputMutex);
  const bool written = std::fwrite(line.data(), 1, line.size(), stream) == line.size() &&
                       std::fputc('\n', stream) != EOF && std::fflush(stream) == 0;
  if (!written) std::clearerr(stream);
  return written;
}

ConsolePrinter::ConsolePrinter(FILE* out, bool quiet, std::function<void()> onOutputLost)
    : out_(out), quiet_(quiet), onOutputLost_(std::move(onOutputLost)) {}

void ConsolePrinter::OnLog(const LogEntry& entry) {
  if (!quiet_) PrintResult(ForTerminal(FormatLogEntry(entry)));
}

bool ConsolePrinter::PrintResult(std::string_view line) {
  if (outputLost_.load()) return false;
  if (PrintLine(out_, line)) return true;
  if (!outputLost_.exchange(true) && onOutputLost_) onOutputLost_();
  return false;
}

void ConsolePrinter::OnCounters(const PushCounters& counters) {
  std::lock_guard lock(mutex_);
  counters_ = counters;
}

void ConsolePrinter::OnOutcome(const PushOutcome& outcome) {
  std::lock_guard lock(mutex_);
  outcomes_.push_back(outcome);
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
    PrintResult("失败原因【" + reason + "】：" + std::to_string(count));
  }
}

PushCounters ConsolePrinter::Counters() const {
  std::lock_guard lock(mutex_);
  return counters_;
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
