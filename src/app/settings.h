// The settings of Bd_Config.ini as the main window shows them: loaded once
// into the controls and the state, each written back by the change handler
// of the control that shows it. A write that fails says so in the log.
#pragma once

#include <string>
#include <string_view>

namespace qc {

struct AppState;
struct Ports;
class ProfileDocument;

// Site, token, URL pattern, Content-Type keywords, quota and the indexed
// filter, in that order, from `settings` (the loaded file; empty when it
// is missing and could not be created: the default settings are used) into
// the boxes and the state. The pattern, the keywords and the quota are
// written back where the file does not hold them in their stored form.
void LoadSettings(AppState& state, const Ports& ports, const ProfileDocument& settings, bool fileExists);

// Change handlers, window thread.
void OnQuotaChanged(AppState& state, const Ports& ports);          // Api/remain
void OnFilterIndexedClicked(AppState& state, const Ports& ports);  // filter/Included, filterIndexed
void OnUrlPatternChanged(AppState& state, const Ports& ports);     // filter/regular, encoded
void OnContentTypesChanged(AppState& state, const Ports& ports);   // keywords, filter/Content_type, encoded
// The start handler, once its checks passed: Api/Site and Api/Token, plain.
void SaveSiteAndToken(AppState& state, const Ports& ports);

// [Push] Batch ("True"/"False") into batchPush; [Schedule] Enabled, Time
// ("HH:MM") and LastRun ("yyyy-MM-dd HH:mm:ss") into schedule. Missing keys
// leave the option off. Called at the end of LoadSettings.
void LoadPushAndSchedule(AppState& state, const ProfileDocument& settings);
void OnBatchPushChanged(AppState& state, const Ports& ports, bool batch);   // Push/Batch
// The schedule changed by the user (enabled, time): saved, and counted as
// settled now, so a time already past today waits for tomorrow.
void OnScheduleChanged(AppState& state, const Ports& ports, bool enabled, int minuteOfDay);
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

// Writes one key of the settings file; a failure is logged as
// "配置文件【path】写入失败：reason". True when written.
bool SaveSetting(AppState& state, const Ports& ports, std::string_view section, std::string_view key,
                 std::string_view value);

}  // namespace qc
