// The task's events as Qt signals, one per kind, carrying plain values.
// The core calls the TaskEvents side from whichever thread caused the
// event; a receiver on the window thread gets each one queued, in the
// order one thread made them, or at once when the event came from the
// window thread itself (the creation steps).
#pragma once

#include <QObject>
#include <QString>

#include "app/task_events.h"
#include "engine/push_outcome.h"

namespace qc {

class TaskEventSignals final : public QObject, public TaskEvents {
  Q_OBJECT

 public:
  using QObject::QObject;

  // TaskEvents; any thread.
  void OnLog(const LogEntry& entry) override;
  void OnStateChanged(TaskState state) override;
  void OnCounters(const PushCounters& counters) override;
  void OnOutcome(const PushOutcome& outcome) override;
  void OnProgress(const CrawlProgress& progress) override;
  void OnFilterIndexedOff() override;
  void OnTargetOutcome(const TargetOutcome& outcome) override;

 signals:
  // "time：message", formatted on the thread that logged it, and its kind.
  void logged(const QString& line, qc::LogKind kind);
  void stateChanged(qc::TaskState state);
  void countersChanged(const qc::PushCounters& counters);
  void outcomeKnown(const qc::PushOutcome& outcome);
  void progressed(const qc::CrawlProgress& progress);
  void filterIndexedOff();
  void targetOutcomeKnown(const qc::TargetOutcome& outcome);
};

}  // namespace qc
