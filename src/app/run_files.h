// The files the program keeps in a run directory, as one list: the
// settings file, the daily success logs (of every push target), the task's
// lock and the site's store. Output the user names (a report, a sitemap)
// must never land on one of them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qc {

inline constexpr std::string_view kStoreFileName = "quillcast.db";

// The date ("yyyy-MM-dd") of a daily success log's file name
// ("yyyy-MM-dd推送成功日志.txt", or "…推送成功日志-TARGET.txt" of a further
// target); empty for any other name, one whose date is no real day
// ("zzzzzzzzzz…", "2026-02-30…") included.
std::optional<std::string> DailyLogDate(std::string_view fileName);

// Whether `fileName` is one the program keeps in a run directory.
bool IsRunFileName(std::string_view fileName);

// The program's own file that writing `path` would replace, if any: a file
// named as one of them in one of `directories`, or the same file (device
// and inode) as one there, whichever way `path` reaches it (a symbolic or
// hard link, "..", another spelling of the directory). Its path, else
// empty. Decided on the files as they stand.
std::optional<std::string> RunFileAt(const std::string& path, const std::vector<std::string>& directories);

}  // namespace qc
