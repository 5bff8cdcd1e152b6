// The daily schedule ("计划任务"): a time of day at which the window starts
// the task by itself. Only the decision lives here; the window asks it from
// a timer, and the start goes through the start handler as a click would.
//
// The schedule remembers when it last settled a day's run (it started the
// task, or the user set the schedule). A run is due once the latest
// scheduled moment lies after that: so it fires once a day, and a machine
// that slept (or a window that was closed) through the time runs it as soon
// as it is back. Setting the schedule after today's time waits for the
// next day's.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qc {

struct DailySchedule {
  bool enabled = false;
  int minuteOfDay = 0;             // 0 .. 1439, local time
  std::optional<double> settled;  // OLE date of the last settled run; empty: never
};

// "HH:MM" (hour 0-23, minute 0-59) to minutes after midnight; empty when
// the text is not such a time.
std::optional<int> ParseTimeOfDay(std::string_view text);
std::string FormatTimeOfDay(int minuteOfDay);
// "yyyy-MM-dd HH:mm:ss" to an OLE date and back, as the settings file keeps it.
std::optional<double> ParseSettledMoment(std::string_view text);
std::string FormatSettledMoment(double moment);

// The latest scheduled moment at or before `now`.
double LatestOccurrence(int minuteOfDay, double now);

// Whether the scheduled run is due at `now`.
bool IsScheduleDue(const DailySchedule& schedule, double now);

}  // namespace qc
