/*
 * Forwards each event the core reports as the matching Qt signal, passing its value on unchanged;
 * only a log entry is turned into text first.
 */
#include "window/task_event_signals.h"

#include "app/activity_log.h"
#include "window/qt_text.h"

namespace qc {

// Formatting happens here, on the logging thread, so a receiver gets a ready line together with
// the entry's kind.
void TaskEventSignals::OnLog(const LogEntry& entry) { emit logged(ToQString(FormatLogEntry(entry)), entry.kind); }

void TaskEventSignals::OnStateChanged(TaskState state) { emit stateChanged(state); }

void TaskEventSignals::OnCounters(const PushCounters& counters) { emit countersChanged(counters); }

void TaskEventSignals::OnOutcome(const PushOutcome& outcome) { emit outcomeKnown(outcome); }

void TaskEventSignals::OnProgress(const CrawlProgress& progress) { emit progressed(progress); }

void TaskEventSignals::OnFilterIndexedOff() { emit filterIndexedOff(); }

void TaskEventSignals::OnTargetOutcome(const TargetOutcome& outcome) { emit targetOutcomeKnown(outcome); }

}  // namespace qc
