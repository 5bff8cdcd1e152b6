#include "app/push_history_days.h"

#include <algorithm>
#include <functional>
#include <limits>

#include "app/date_time.h"
#include "app/success_log.h"
#include "base/bytes.h"
#include "base/encoding.h"
#include "base/file_io.h"

namespace qc {
namespace {

// The URLs' text is addressed by 32-bit offsets; what would pass that is
// left out (about 80 million URLs: far beyond a year of any quota).
constexpr std::size_t kMaxUrlBytes = std::numeric_limits<std::uint32_t>::max();

char Folded(char c) { return ToLowerAscii(c); }

struct FoldedHash {
  std::size_t operator()(char c) const { return std::hash<char>()(Folded(c)); }
};
struct FoldedEqual {
  bool operator()(char a, char b) const { return Folded(a) == Folded(b); }
};

}  // namespace

bool ForEachDailyLogEntry(const std::string& path, const std::function<void(std::string_view)>& onEntry,
                          std::string* whyNot) {
  std::size_t lineLength = 0;
  bool ended = false;  // at the first zero byte
  std::string line;
  const auto takeLine = [&] {
    std::string_view entry = line;
    if (!entry.empty() && entry.back() == '\r') entry.remove_suffix(1);
    if (lineLength <= kLongestHistoryEntry && entry.size() >= 3 && entry.front() == '>' && entry.back() == '<') {
      onEntry(entry.substr(1, entry.size() - 2));
    }
    line.clear();
    lineLength = 0;
  };
  const ReadStatus status = ReadFileInPieces(path, kMaxSuccessLogBytes, [&](std::string_view piece) {
    for (std::size_t at = 0; at < piece.size() && !ended;) {
      const std::size_t end = std::min(piece.find_first_of(std::string_view("\n\0", 2), at), piece.size());
      lineLength += end - at;
      // A line too long to be an entry is skipped, not held.
      if (lineLength <= kLongestHistoryEntry + 1) line.append(piece.substr(at, end - at));
      if (end == piece.size()) break;
      ended = piece[end] == '\0';
      takeLine();
      at = end + 1;
    }
    return !ended;
  }, whyNot);
  if (status == ReadStatus::Failed) return false;
  if (!ended) takeLine();
  return true;
}

std::vector<PushHistoryDays::LogDay> PushHistoryDays::LogDays(std::string_view runDirectory, double now, int days) {
  days = std::clamp(days, 1, kMaxHistoryDays);
  std::vector<LogDay> logDays;
  for (int back = days - 1; back >= 0; --back) {
    const double moment = now - back;
    logDays.push_back({TextToUtf8(FormatDateTime(moment, "yyyy-MM-dd", {}, true)), SuccessLogPath(runDirectory, moment)});
  }
  return logDays;
}

void PushHistoryDays::Load(std::string_view runDirectory, double now, int days) {
  days_.clear();
  urls_.clear();
  starts_.assign(1, 0);
  dayOf_.clear();
  for (const LogDay& logDay : LogDays(runDirectory, now, days)) {
    const auto day = static_cast<std::uint16_t>(days_.size());
    days_.push_back({logDay.date, 0});
    const std::size_t before = Count();
    // Entry by entry: the log is never held whole beside the entries.
    const bool read = ForEachDailyLogEntry(logDay.path, [&](std::string_view url) { AddEntry(TextToUtf8(url), day); });
    if (!read) {
      // As a log that cannot be read: none of its entries.
      starts_.resize(before + 1);
      dayOf_.resize(before);
      urls_.resize(starts_.back());
      continue;
    }
    days_.back().count = static_cast<int>(Count() - before);
  }
  // The text grew by doubling: up to half of it would be slack.
  urls_.shrink_to_fit();
  starts_.shrink_to_fit();
  dayOf_.shrink_to_fit();
}

void PushHistoryDays::AddEntry(std::string_view url, std::uint16_t day) {
  if (urls_.size() + url.size() + 1 > kMaxUrlBytes) return;
  urls_ += url;
  urls_ += '\n';
  starts_.push_back(static_cast<std::uint32_t>(urls_.size()));
  dayOf_.push_back(day);
}

std::size_t PushHistoryDays::MemoryBytes() const {
  std::size_t bytes = urls_.capacity() + starts_.capacity() * sizeof(std::uint32_t) +
                      dayOf_.capacity() * sizeof(std::uint16_t);
  for (const HistoryDay& day : days_) bytes += sizeof day + day.date.capacity();
  return bytes;
}

std::vector<std::uint32_t> PushHistoryDays::Matching(std::string_view needle,
                                                     const std::atomic<bool>* cancelled) const {
  std::vector<std::uint32_t> rows;
  if (needle.empty()) {
    rows.resize(Count());
    for (std::uint32_t i = 0; i < rows.size(); ++i) rows[i] = i;
    return rows;
  }
  // One pass over the whole text: a URL holds no line break, so a needle
  // without one never matches across two entries.
  if (needle.find('\n') != std::string_view::npos) return rows;
  const std::boyer_moore_horspool_searcher searcher(needle.begin(), needle.end(), FoldedHash(), FoldedEqual());
  auto at = urls_.begin();
  while (true) {
    if (cancelled && cancelled->load(std::memory_order_relaxed)) return rows;
    const auto hit = std::search(at, urls_.end(), searcher);
    if (hit == urls_.end()) return rows;
    const auto offset = static_cast<std::uint32_t>(hit - urls_.begin());
    const auto next = std::upper_bound(starts_.begin(), starts_.end(), offset);
    rows.push_back(static_cast<std::uint32_t>(next - starts_.begin() - 1));
    at = urls_.begin() + *next;
  }
}

void AppendCsvField(std::string& out, std::string_view field) {
  // A spreadsheet runs a field that begins so as a formula; with a "'"
  // before it, it shows the text.
  const bool formula = !field.empty() && std::string_view("=+-@\t\r").find(field.front()) != std::string_view::npos;
  const std::string_view lead = formula ? "'" : "";
  if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
    out.append(lead).append(field);
    return;
  }
  out += '"';
  out += lead;
  for (const char c : field) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

void AppendCsvRow(std::string& out, std::initializer_list<std::string_view> fields) {
  bool first = true;
  for (const std::string_view field : fields) {
    if (!first) out += ',';
    first = false;
    AppendCsvField(out, field);
  }
  out += "\r\n";
}

}  // namespace qc
