// The push history as a site owner looks at it: every URL pushed
// successfully on a run of days, with its day, read from the daily success
// logs that exist (no second store that could disagree with them).
//
// A million entries are kept compactly: the URLs (UTF-8) back to back in
// one text, each ended by a line break, with the offset and the day of
// each; a search runs over that one text.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qc {

inline constexpr int kDefaultHistoryDays = 30;
inline constexpr int kMaxHistoryDays = 365;

struct HistoryDay {
  std::string date;  // "yyyy-MM-dd"
  int count = 0;     // successful pushes that day
};

// The entries of one daily log read piece by piece, none of them kept:
// `onEntry` receives each URL of a line ">url<" (GBK, as written, at most
// kLongestHistoryEntry bytes; lines end in CRLF, or LF in a hand-edited
// log), in file order, up to the first zero byte. A missing log has none;
// false with the reason when the file is there but cannot be read (not a
// regular file, larger than the daily log's cap, a read error).
inline constexpr std::size_t kLongestHistoryEntry = std::size_t{1} << 20;
bool ForEachDailyLogEntry(const std::string& path, const std::function<void(std::string_view)>& onEntry,
                          std::string* whyNot = nullptr);

class PushHistoryDays {
 public:
  // Reads the logs of the day of `now` (an OLE date) and the `days` - 1
  // days before it (days clamped to 1..kMaxHistoryDays), oldest first; a
  // day without a readable log counts 0. Entries are the lines ">url<" of
  // each log (GBK, as written), in file order.
  void Load(std::string_view runDirectory, double now, int days);
  // The "yyyy-MM-dd" dates Load reads, oldest first, with their logs.
  struct LogDay {
    std::string date;
    std::string path;
  };
  static std::vector<LogDay> LogDays(std::string_view runDirectory, double now, int days);

  const std::vector<HistoryDay>& Days() const { return days_; }
  std::size_t Count() const { return dayOf_.size(); }
  std::string_view Url(std::size_t entry) const {
    return std::string_view(urls_).substr(starts_[entry], starts_[entry + 1] - starts_[entry] - 1);
  }
  const std::string& DateOf(std::size_t entry) const { return days_[dayOf_[entry]].date; }
  // Bytes held, for the figures.
  std::size_t MemoryBytes() const;

  // The entries whose URL holds `needle` (ASCII letters in any case), in
  // entry order; all of them for an empty needle. Gives up, returning what
  // it has, once `cancelled` turns true.
  std::vector<std::uint32_t> Matching(std::string_view needle, const std::atomic<bool>* cancelled = nullptr) const;

 private:
  void AddEntry(std::string_view gbkUrl, std::uint16_t day);

  std::vector<HistoryDay> days_;
  std::string urls_;                   // each URL followed by '\n'
  std::vector<std::uint32_t> starts_;  // Count() + 1 offsets into urls_
  std::vector<std::uint16_t> dayOf_;   // index into days_
};

// One CSV field as RFC 4180 has it: quoted (quotes doubled) when it holds
// a comma, a quote or a line break. A field that begins with '=', '+',
// '-', '@', a tab or a carriage return, which a spreadsheet would run as a
// formula, begins with a "'" instead, as spreadsheet users write text.
void AppendCsvField(std::string& out, std::string_view field);
// Fields joined by "," and ended by CRLF.
void AppendCsvRow(std::string& out, std::initializer_list<std::string_view> fields);

}  // namespace qc
