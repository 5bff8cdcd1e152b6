/*
 * Builds log entries from a message, a kind and one clock reading, and hands them to the task's
 * events. It also maps message-box icons to entry kinds and renders an entry as its time, a
 * full-width colon, then the message.
 */
#include "app/activity_log.h"

#include "app/date_time.h"
#include "app/ports.h"

namespace qc {
namespace {

const Text& FullWidthColon() {
  // A function-local static, so the UTF-8 literal is converted only once.
  static const Text colon = Utf8ToText("：");
  return colon;
}

}  // namespace

void AppendLog(TaskEvents& events, const Clock& clock, std::string_view message, LogKind kind) {
  // One reading of the clock: every view of the entry shows the same time.
  events.OnLog(LogEntry{clock.Now(), Text(message), kind});
}

void AppendLog(TaskEvents& events, const Clock& clock, std::string_view message) {
  AppendLog(events, clock, message, LogKind::Info);
}

LogKind LogKindOf(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::Error: return LogKind::Failure;
    case MessageIcon::Warning: return LogKind::Warning;
    default: return LogKind::Info;
  }
}

Text FormatLogEntry(const LogEntry& entry) {
  Text line = FormatDateTime(entry.time, "", "tt,hh:mm:ss", false);
  line += FullWidthColon();
  line += entry.message;
  return line;
}

}  // namespace qc
