#include "app/activity_log.h"

#include "app/date_time.h"
#include "app/ports.h"

namespace qc {
namespace {

const Text& FullWidthColon() {
  static const Text colon = Utf8ToText("：");
  return colon;
}

}  // namespace

void AppendLog(TaskEvents& events, const Clock& clock, std::string_view message) {
  // One reading of the clock: every view of the entry shows the same time.
  events.OnLog(LogEntry{clock.Now(), Text(message)});
}

Text FormatLogEntry(const LogEntry& entry) {
  Text line = FormatDateTime(entry.time, "", "tt,hh:mm:ss", false);
  line += FullWidthColon();
  line += entry.message;
  return line;
}

}  // namespace qc
