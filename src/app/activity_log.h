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
enum class LogKind;
enum class MessageIcon;

// One entry of `kind` with the clock's time, to `events`. Any thread.
void AppendLog(TaskEvents& events, const Clock& clock, std::string_view message, LogKind kind);
// An entry that tells what the task is doing (LogKind::Info).
void AppendLog(TaskEvents& events, const Clock& clock, std::string_view message);

// The kind of an entry that tells what a message box would have said: an
// error a failure, a warning a warning, anything else information.
LogKind LogKindOf(MessageIcon icon);

// "time：message", the time by the picture "tt,hh:mm:ss".
Text FormatLogEntry(const LogEntry& entry);

}  // namespace qc
