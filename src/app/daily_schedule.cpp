/*
 * Parses and formats the schedule's time of day and its settled moment, and decides whether a run
 * is due. It does so by comparing the latest scheduled moment with the settled one. Every moment
 * is an OLE date, and comparisons go through whole seconds so that two values for the same second
 * compare equal.
 */
#include "app/daily_schedule.h"

#include <cmath>
#include <cstdio>

#include "app/date_time.h"

namespace qc {
namespace {

// Whole seconds: an OLE date built from fields and one built from minutes
// may differ in their last bits.
long long Seconds(double moment) { return std::llround(moment * 86400.0); }

}  // namespace

std::optional<int> ParseTimeOfDay(std::string_view text) {
  const std::size_t colon = text.find(':');
  // One or two hour digits, then exactly two minute digits: "9:05" and "09:05" pass, "9:5" and
  // "109:05" fail.
  if (colon == std::string_view::npos || colon == 0 || colon > 2 || text.size() - colon != 3) return std::nullopt;
  int hour = 0;
  int minute = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i == colon) continue;
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    int& field = i < colon ? hour : minute;
    field = field * 10 + (text[i] - '0');
  }
  if (hour > 23 || minute > 59) return std::nullopt;
  return hour * 60 + minute;
}

std::string FormatTimeOfDay(int minuteOfDay) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "%02d:%02d", (minuteOfDay / 60) % 24, minuteOfDay % 60);
  return buffer;
}

std::optional<double> ParseSettledMoment(std::string_view text) {
  DateTimeFields fields;
  char tail = 0;
  const std::string copy(text);
  // The trailing %c catches anything after the seconds, so extra text makes sscanf return 7 and
  // the parse fail.
  if (std::sscanf(copy.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &fields.year, &fields.month, &fields.day, &fields.hour,
                  &fields.minute, &fields.second, &tail) != 6) {
    return std::nullopt;
  }
  return OleDateFromFields(fields);
}

std::string FormatSettledMoment(double moment) { return FormatDateTime(moment, "yyyy-MM-dd", " HH:mm:ss", true); }

double LatestOccurrence(int minuteOfDay, double now) {
  const double today = std::floor(now) + minuteOfDay / 1440.0;
  // Example: for 08:30 at 07:00, today's 08:30 is still ahead, so yesterday's 08:30 is returned.
  // At exactly 08:30, today's counts.
  return Seconds(today) <= Seconds(now) ? today : today - 1.0;
}

bool IsScheduleDue(const DailySchedule& schedule, double now) {
  if (!schedule.enabled) return false;
  if (!schedule.settled) return true;
  // An unset settled moment is already due. Otherwise the run is due only when a newer occurrence
  // has passed since the settling.
  return Seconds(LatestOccurrence(schedule.minuteOfDay, now)) > Seconds(*schedule.settled);
}

}  // namespace qc
