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

void PushHistoryDays::Load(std::string_view runDirectory, double now, int days) {
  days = std::clamp(days, 1, kMaxHistoryDays);
  days_.clear();
  urls_.clear();
  starts_.assign(1, 0);
  dayOf_.clear();
  for (int back = days - 1; back >= 0; --back) {
    const double moment = now - back;
    const auto day = static_cast<std::uint16_t>(days_.size());
    days_.push_back({TextToUtf8(FormatDateTime(moment, "yyyy-MM-dd", {}, true)), 0});
    std::string bytes;
    if (ReadWholeFile(SuccessLogPath(runDirectory, moment), bytes, kMaxSuccessLogBytes) != ReadStatus::Ok) continue;
    const std::size_t before = Count();
    AddLog(TextToUtf8(UpToZero(bytes)), day);
    days_.back().count = static_cast<int>(Count() - before);
  }
  // The text grew by doubling: up to half of it would be slack.
  urls_.shrink_to_fit();
  starts_.shrink_to_fit();
  dayOf_.shrink_to_fit();
}

// One entry per line of the form ">url<"; the logs separate them with
// CRLF, and a hand-edited one may use LF alone.
void PushHistoryDays::AddLog(std::string_view text, std::uint16_t day) {
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() < 3 || line.front() != '>' || line.back() != '<') continue;
    AddEntry(line.substr(1, line.size() - 2), day);
  }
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
