#include <algorithm>
#include <functional>
#include <string>

#include "app/push_history_days.h"
#include "base/bytes.h"
#include "base/encoding.h"
#include "base/printable.h"
#include "cli/console_printer.h"
#include "cli/profile_commands.h"

namespace qc {
namespace {

// Output goes out in pieces of about this size: a million rows are never
// held at once.
constexpr std::size_t kFlushBytes = 1 << 16;

char Folded(char c) { return ToLowerAscii(c); }
struct FoldedHash {
  std::size_t operator()(char c) const { return std::hash<char>()(Folded(c)); }
};
struct FoldedEqual {
  bool operator()(char a, char b) const { return Folded(a) == Folded(b); }
};

// The rows of the command, written as they come. Without --grep: each day
// and its count; with it: each matching URL and its day. CSV rows have a
// header; plain lines separate by a space.
class HistoryRows {
 public:
  HistoryRows(const ProfileCommand& command, std::FILE* out)
      : csv_(command.csv),
        out_(out),
        needle_(command.grep.value_or("")),
        searcher_(needle_.begin(), needle_.end(), FoldedHash(), FoldedEqual()) {
    if (csv_) Row("date", command.grep ? "url" : "count");
  }

  void Row(std::string_view first, std::string_view second) {
    if (csv_) {
      AppendCsvRow(buffer_, {first, second});
    } else {
      buffer_.append(first).append(" ").append(second).append("\n");
    }
    if (buffer_.size() >= kFlushBytes) Flush();
  }
  // A URL (UTF-8) holding the needle, ASCII letters in any case; every URL
  // for an empty one. A URL holds no line break, so a needle with one
  // matches none.
  bool Matches(std::string_view url) const {
    if (needle_.empty()) return true;
    if (needle_.find('\n') != std::string::npos) return false;
    return std::search(url.begin(), url.end(), searcher_) != url.end();
  }
  // False once the output failed.
  bool Flush() {
    if (!buffer_.empty() && std::fwrite(buffer_.data(), 1, buffer_.size(), out_) != buffer_.size()) failed_ = true;
    buffer_.clear();
    return !failed_;
  }
  bool Finish() { return Flush() && std::fflush(out_) == 0; }
  bool Failed() const { return failed_; }

 private:
  bool csv_;
  std::FILE* out_;
  std::string needle_;
  std::boyer_moore_horspool_searcher<std::string::const_iterator, FoldedHash, FoldedEqual> searcher_;
  std::string buffer_;
  bool failed_ = false;
};

}  // namespace

int RunHistoryCommand(const std::string& profileDirectory, const ProfileCommand& command, std::FILE* out,
                      double now) {
  HistoryRows rows(command, out);
  bool unreadable = false;
  // Day by day and entry by entry: nothing but the row in hand is held.
  for (const PushHistoryDays::LogDay& day : PushHistoryDays::LogDays(profileDirectory, now, std::stoi(command.days))) {
    int count = 0;
    std::string whyNot;
    const bool read = ForEachDailyLogEntry(day.path, [&](std::string_view gbkUrl) {
      ++count;
      if (!command.grep) return;
      const std::string url = TextToUtf8(gbkUrl);
      // A log's lines are anybody's text: no control of theirs reaches the terminal.
      if (rows.Matches(url)) rows.Row(day.date, PrintableUtf8(url));
    }, &whyNot);
    if (!read) {
      // A day shown as 0 when its log is there but unreadable would be a lie.
      PrintLine(stderr, PrintableUtf8("quillcast-cli: cannot read " + day.path + ": " + whyNot));
      unreadable = true;
      count = 0;
    }
    if (!command.grep) rows.Row(day.date, std::to_string(count));
    if (rows.Failed()) return 1;
  }
  if (!rows.Finish()) return 1;
  return unreadable ? 1 : 0;
}

}  // namespace qc
