// The daily success log: which URLs were pushed successfully today. One
// file per day beside the program, named by the date and "推送成功日志.txt",
// holding GBK text: "\r\n>url<" per entry, no line break after the last.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <cstdint>
#include <vector>

#include "base/file_io.h"
#include "base/text.h"

namespace qc {

struct AppState;
class Clock;

// Larger daily logs are not ours; refusing them bounds memory.
inline constexpr std::size_t kMaxSuccessLogBytes = std::size_t{1} << 30;

// The log's text with an index of its entries. Contains(url) answers
// exactly what a search for ">" + url + "<" anywhere in the text answers,
// without scanning the text for every URL.
//
// It also remembers which day's file it mirrors and how much of it it has
// read, so that what other processes append is taken in as it comes.
class SuccessLog {
 public:
  // Replaces the whole text (a loaded file).
  void Assign(Text text);
  // text += "\r\n" + entry; `entry` is the stored form ">" + url + "<".
  void Add(std::string_view entry);
  const Text& text() const { return text_; }
  bool Contains(std::string_view url) const;

  // The file this text mirrors (empty before the first load).
  std::string Path() const { return file_ ? file_->path() : std::string(); }
  // Why the file could not be read at the last load or refresh (too large,
  // not a regular file, ...): the text then lacks what the file holds.
  // Empty once it was read.
  const std::string& ReadProblem() const { return readProblem_; }

 private:
  friend void LoadTodaySuccessLog(AppState& state, const Clock& clock);
  friend void RefreshDailyLog(SuccessLog& log, std::string_view runDirectory, const Clock& clock,
                              std::string_view target);
  friend bool RecordDailyLogEntries(SuccessLog& log, std::string_view runDirectory, const Clock& clock,
                                    std::string_view target, const std::vector<std::string>& entries,
                                    std::string* whyNot);

  // Both take views into text_.
  void IndexLines(std::string_view text);
  void IndexLine(std::string_view line);
  // The entry index: an open-addressing table of places in text_.
  std::string_view EntryAt(std::uint64_t slot) const;
  bool IndexContains(std::string_view url) const;
  void IndexInsert(std::string_view url);
  // Takes in what the file gained (or all of it, when it was replaced).
  void TakeIn(const AppendOnlyFile::News& news);
  // Mirrors `path` from now on, reading it whole.
  void Open(const std::string& path);

  Text text_;
  // Inner texts of the lines of the form ">url<" (no other '<', '>', CR or
  // LF inside). While every line has that form, a lookup in the set is the
  // same as the text search; otherwise the text is searched. Each is kept
  // as its place in text_ ((offset + 1) << 32 | size; 0 is a free slot):
  // one copy of every URL, 8 to 16 bytes of index each.
  std::vector<std::uint64_t> entrySlots_;
  std::size_t entryCount_ = 0;
  bool regular_ = true;
  std::optional<AppendOnlyFile> file_;
  std::string readProblem_;
};

// The stored form of a URL's entry, ">" + url + "<", and the URL in it.
std::string SuccessLogEntry(std::string_view url);
std::string_view UrlOfSuccessLogEntry(std::string_view entry);

// runDirectory + "/" + the date of `moment` ("yyyy-MM-dd") + "推送成功日志.txt".
// The name is UTF-8 on disk, as file names are here; the content is GBK.
// A further push target keeps a log of its own, "推送成功日志-" + target +
// ".txt"; the empty target is Baidu's interface.
std::string SuccessLogPath(std::string_view runDirectory, double moment, std::string_view target = {});

// The daily log of `target` in `runDirectory`, as the functions below do
// for the state's todaySuccessLog (Baidu's): brought up to date (a new day
// starts from that day's file), and entries appended under the file's
// lock, synced, true once on disk.
void RefreshDailyLog(SuccessLog& log, std::string_view runDirectory, const Clock& clock, std::string_view target);
bool RecordDailyLogEntries(SuccessLog& log, std::string_view runDirectory, const Clock& clock,
                           std::string_view target, const std::vector<std::string>& entries,
                           std::string* whyNot = nullptr);

// todaySuccessLog = the content of today's file (empty when there is none
// or it cannot be read).
void LoadTodaySuccessLog(AppState& state, const Clock& clock);

// Brings todaySuccessLog up to date before a lookup: a new day starts from
// that day's file (yesterday's entries no longer count), and what other
// processes appended to today's file is taken in. Costs one stat when
// nothing changed.
void RefreshTodaySuccessLog(AppState& state, const Clock& clock);

// Appends "\r\n" + `entry` to the file of the current date under the
// file's lock, synced to disk, after taking in what other processes wrote;
// the entry joins todaySuccessLog. True once the entry is on disk; false
// with the system's reason in `whyNot` when it could not be written (the
// entry then stays out of todaySuccessLog too: it is not recorded).
bool RecordPushSuccess(AppState& state, const Clock& clock, std::string_view entry, std::string* whyNot = nullptr);
// The same for several entries in one append and one sync (a batch's
// successes): all of them on disk once this returns true.
bool RecordPushSuccesses(AppState& state, const Clock& clock, const std::vector<std::string>& entries,
                         std::string* whyNot = nullptr);


}  // namespace qc
