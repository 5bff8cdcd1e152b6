#include <string>

#include "app/push_history_days.h"
#include "base/printable.h"
#include "cli/console_printer.h"
#include "cli/profile_commands.h"

namespace qc {
namespace {

// Without --grep: each day and its count; with it: each matching URL and
// its day. CSV rows have a header; plain lines separate by a space.
std::string Rows(const PushHistoryDays& history, const ProfileCommand& command) {
  std::string out;
  const auto row = [&](std::string_view first, std::string_view second) {
    if (command.csv) {
      AppendCsvRow(out, {first, second});
    } else {
      out.append(first).append(" ").append(second).append("\n");
    }
  };
  if (!command.grep) {
    if (command.csv) row("date", "count");
    for (const HistoryDay& day : history.Days()) row(day.date, std::to_string(day.count));
    return out;
  }
  if (command.csv) row("date", "url");
  // A log's lines are anybody's text: no control of theirs reaches the terminal.
  for (const std::uint32_t entry : history.Matching(*command.grep)) {
    row(history.DateOf(entry), PrintableUtf8(history.Url(entry)));
  }
  return out;
}

}  // namespace

int RunHistoryCommand(const std::string& profileDirectory, const ProfileCommand& command, std::FILE* out,
                      double now) {
  PushHistoryDays history;
  history.Load(profileDirectory, now, std::stoi(command.days));
  const std::string rows = Rows(history, command);
  if (std::fwrite(rows.data(), 1, rows.size(), out) != rows.size() || std::fflush(out) != 0) return 1;
  return 0;
}

}  // namespace qc
