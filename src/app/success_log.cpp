#include "app/success_log.h"

#include <algorithm>
#include <functional>

#include "app/app_state.h"
#include "app/date_time.h"
#include "app/ports.h"
#include "base/bytes.h"
#include "base/file_io.h"
#include "base/text_search.h"

namespace qc {
namespace {

// A line ">x<" whose x holds no '<', '>', CR or LF.
bool IsRegularEntry(std::string_view line) {
  if (line.size() < 2 || line.front() != '>' || line.back() != '<') return false;
  return line.substr(1, line.size() - 2).find_first_of("<>\r\n") == std::string_view::npos;
}

}  // namespace

void SuccessLog::Assign(Text text) {
  text_ = std::move(text);
  entrySlots_.clear();
  entryCount_ = 0;
  regular_ = true;
  IndexLines(text_);
}

void SuccessLog::Add(std::string_view entry) {
  text_ += "\r\n";
  text_ += entry;
  // An entry with a line break inside would start lines of its own; judge
  // it by its lines like a loaded text.
  IndexLines(std::string_view(text_).substr(text_.size() - entry.size()));
}

std::string_view SuccessLog::EntryAt(std::uint64_t slot) const {
  return std::string_view(text_).substr((slot >> 32) - 1, slot & 0xffffffffu);
}

bool SuccessLog::IndexContains(std::string_view url) const {
  if (entrySlots_.empty()) return false;
  const std::size_t mask = entrySlots_.size() - 1;
  for (std::size_t i = std::hash<std::string_view>{}(url) & mask; entrySlots_[i] != 0; i = (i + 1) & mask) {
    if (EntryAt(entrySlots_[i]) == url) return true;
  }
  return false;
}

void SuccessLog::IndexInsert(std::string_view url) {
  const auto offset = static_cast<std::uint64_t>(url.data() - text_.data());
  // Beyond what a slot holds (no log file is that large): searched instead.
  if (offset >= 0xffffffffu || url.size() > 0xffffffffu) {
    regular_ = false;
    return;
  }
  if (IndexContains(url)) return;
  // At most half full, so that a probe ends soon.
  if ((entryCount_ + 1) * 2 > entrySlots_.size()) {
    std::vector<std::uint64_t> old(std::max<std::size_t>(64, entrySlots_.size() * 2), 0);
    old.swap(entrySlots_);
    const std::size_t mask = entrySlots_.size() - 1;
    for (const std::uint64_t slot : old) {
      if (slot == 0) continue;
      std::size_t i = std::hash<std::string_view>{}(EntryAt(slot)) & mask;
      while (entrySlots_[i] != 0) i = (i + 1) & mask;
      entrySlots_[i] = slot;
    }
  }
  const std::size_t mask = entrySlots_.size() - 1;
  std::size_t i = std::hash<std::string_view>{}(url) & mask;
  while (entrySlots_[i] != 0) i = (i + 1) & mask;
  entrySlots_[i] = (offset + 1) << 32 | url.size();
  ++entryCount_;
}

void SuccessLog::IndexLines(std::string_view text) {
  while (true) {
    const std::size_t end = text.find("\r\n");
    IndexLine(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 2);
  }
}

void SuccessLog::TakeIn(const AppendOnlyFile::News& news) {
  if (news.whole) {
    Assign(Text(UpToZero(news.bytes)));
    return;
  }
  if (news.bytes.empty()) return;
  // The new bytes may finish the last line we had: index that line again
  // together with them.
  const std::size_t lastBreak = text_.rfind("\r\n");
  const std::size_t lastLine = lastBreak == Text::npos ? 0 : lastBreak + 2;
  text_ += news.bytes;
  IndexLines(std::string_view(text_).substr(lastLine));
}

void SuccessLog::Open(const std::string& path) {
  file_.emplace(path, kMaxSuccessLogBytes);
  AppendOnlyFile::News news;
  readProblem_.clear();
  // A file that cannot be read counts as empty; the reason is kept for a
  // start to refuse on.
  if (!file_->CatchUp(news, &readProblem_)) news = AppendOnlyFile::News{};
  news.whole = true;
  TakeIn(news);
}

void SuccessLog::IndexLine(std::string_view line) {
  if (line.empty()) return;
  if (!IsRegularEntry(line)) {
    regular_ = false;
    return;
  }
  IndexInsert(line.substr(1, line.size() - 2));
}

bool SuccessLog::Contains(std::string_view url) const {
  // In a regular text '>' only starts and '<' only ends an entry, so
  // ">url<" can match nowhere but a whole entry.
  if (regular_ && url.find_first_of("<>\r\n") == std::string_view::npos) {
    return IndexContains(url);
  }
  return ContainsText(text_, SuccessLogEntry(url));
}

std::string SuccessLogEntry(std::string_view url) {
  std::string entry;
  entry.reserve(url.size() + 2);
  entry += '>';
  entry += url;
  entry += '<';
  return entry;
}

std::string_view UrlOfSuccessLogEntry(std::string_view entry) {
  if (entry.size() >= 2 && entry.front() == '>' && entry.back() == '<') return entry.substr(1, entry.size() - 2);
  return entry;
}

std::string SuccessLogPath(std::string_view runDirectory, double moment, std::string_view target) {
  std::string path(runDirectory);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  path += "/";
  path += FormatDateTime(moment, "yyyy-MM-dd", "", false);
  path += "推送成功日志";
  if (!target.empty()) {
    path += "-";
    path += target;
  }
  path += ".txt";
  return path;
}

void LoadTodaySuccessLog(AppState& state, const Clock& clock) {
  state.todaySuccessLog.Open(SuccessLogPath(state.runDirectory, clock.Now()));
}

void RefreshTodaySuccessLog(AppState& state, const Clock& clock) {
  RefreshDailyLog(state.todaySuccessLog, state.runDirectory, clock, {});
}

void RefreshDailyLog(SuccessLog& log, std::string_view runDirectory, const Clock& clock, std::string_view target) {
  const std::string path = SuccessLogPath(runDirectory, clock.Now(), target);
  if (!log.file_ || log.file_->path() != path) {
    log.Open(path);
    return;
  }
  AppendOnlyFile::News news;
  log.readProblem_.clear();
  if (log.file_->CatchUp(news, &log.readProblem_)) log.TakeIn(news);
}

bool RecordPushSuccess(AppState& state, const Clock& clock, std::string_view entry, std::string* whyNot) {
  return RecordPushSuccesses(state, clock, {std::string(entry)}, whyNot);
}

bool RecordPushSuccesses(AppState& state, const Clock& clock, const std::vector<std::string>& entries,
                         std::string* whyNot) {
  return RecordDailyLogEntries(state.todaySuccessLog, state.runDirectory, clock, {}, entries, whyNot);
}

bool RecordDailyLogEntries(SuccessLog& log, std::string_view runDirectory, const Clock& clock,
                           std::string_view target, const std::vector<std::string>& entries, std::string* whyNot) {
  RefreshDailyLog(log, runDirectory, clock, target);
  std::string lines;
  for (const std::string& entry : entries) {
    lines += "\r\n";
    lines += entry;
  }
  AppendOnlyFile::News news;
  const bool written = log.file_->Append(lines, news, whyNot);
  log.TakeIn(news);
  // Only what is on disk counts as pushed today: an entry the disk did not
  // keep must not make this run call its URL pushed already.
  if (!written) return false;
  for (const std::string& entry : entries) log.Add(entry);
  return true;
}

}  // namespace qc
