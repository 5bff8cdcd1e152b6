// The activity log: time-stamped entries, passed to the front end as
// events; the front end shows each as "time：message" (the log box, the
// status bar, a terminal line).
#pragma once

#include <string_view>

#include "base/text.h"

namespace qc {

class TaskEvents;
class Clock;
struct LogEntry;

// One entry with the clock's time, to `events`. Any thread.
void AppendLog(TaskEvents& events, const Clock& clock, std::string_view message);

// "time：message", the time by the picture "tt,hh:mm:ss".
Text FormatLogEntry(const LogEntry& entry);

}  // namespace qc
