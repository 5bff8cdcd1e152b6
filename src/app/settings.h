// The settings of Bd_Config.ini as the main window shows them: loaded once
// into a TaskSettings value (which the front end shows in its controls)
// and the state, each saved again when the user changes it. A write that
// fails says so in the log.
#pragma once

#include <string>
#include <string_view>

#include "app/daily_schedule.h"
#include "app/task_settings.h"
#include "app/text_array.h"

namespace qc {

struct AppState;
struct Ports;
class ProfileDocument;

// Site, token, URL pattern, Content-Type keywords, quota and the indexed
// filter, in that order, from `settings` (the loaded file; empty when it
// is missing and could not be created: the default settings are used),
// then the [Push], [Schedule] and [Extras] options and the window's depth
// ([Crawl] Depth, "1" when missing); the state takes what it keeps of
// them. The pattern and the keywords are written back where the file does
// not hold them in their stored form.
TaskSettings LoadSettings(AppState& state, const Ports& ports, const ProfileDocument& settings, bool fileExists);

// Saves of a user's change; any thread (writes to the file are serialised).
void SaveQuota(AppState& state, const Ports& ports, const Text& quota);         // Api/remain
void SaveDepth(AppState& state, const Ports& ports, const Text& depth);         // Crawl/Depth, as typed
void SaveFilterIndexed(AppState& state, const Ports& ports, bool checked);      // filter/Included
void SaveUrlPattern(AppState& state, const Ports& ports, const Text& pattern);  // filter/regular, encoded
void SaveContentTypes(AppState& state, const Ports& ports, const Text& text);   // filter/Content_type, encoded
// The start, once its checks passed: Api/Site and Api/Token, plain.
void SaveSiteAndToken(AppState& state, const Ports& ports, const Text& site, const Text& token);
// The Content-Type box's text as keywords: split at ",", empty pieces dropped.
TextArray SplitKeywords(std::string_view text);

// [Push] Batch ("True"/"False") into batchPush; [Schedule] Enabled, Time
// ("HH:MM") and LastRun ("yyyy-MM-dd HH:mm:ss") into schedule. Missing keys
// leave the option off. Called at the end of LoadSettings.
void LoadPushAndSchedule(AppState& state, const ProfileDocument& settings);
// The [Schedule] part of that alone.
DailySchedule LoadSchedule(const ProfileDocument& settings);
void SaveBatchPush(AppState& state, const Ports& ports, bool batch);   // Push/Batch
// The schedule changed by the user (enabled, time): saved, and counted as
// settled now, so a time already past today waits for tomorrow.
void SaveSchedule(AppState& state, const Ports& ports, bool enabled, int minuteOfDay);
// The scheduled run started at `moment`: Schedule/LastRun.
void SaveScheduleSettled(AppState& state, const Ports& ports, double moment);
// [Speed] ParallelRequests: how many requests to the site a task keeps in
// flight (its connections to the site); [Speed] ParallelPushes: the same
// for pushes. 1 sends one at a time. Absent or unusable: the default; more
// than the maximum: the maximum.
inline constexpr int kDefaultParallelRequests = 6;
inline constexpr int kDefaultParallelPushes = 6;
inline constexpr int kMaxParallelRequests = 16;
int ReadParallelRequests(const AppState& state);
int ReadParallelPushes(const AppState& state);

// Writes one key of the settings file, one write at a time across the
// process's threads; a failure is logged as
// "配置文件【path】写入失败：reason". True when written.
bool SaveSetting(AppState& state, const Ports& ports, std::string_view section, std::string_view key,
                 std::string_view value);
// The write itself, for a settings file given by its path: one at a time
// with every other write of the process. False with the reason.
bool WriteSettingSerialised(const std::string& path, std::string_view section, std::string_view key,
                            std::string_view value, std::string* whyNot = nullptr);

}  // namespace qc
