#include "app/settings.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include <mutex>
#include <string>

#include "app/activity_log.h"
#include "app/app_state.h"
#include "app/config_file.h"
#include "app/daily_schedule.h"
#include "app/ports.h"
#include "app/profile_file.h"
#include "base/url_codec.h"

namespace qc {
namespace {

// A setting as stored, from the file, or from the default content when the
// file does not exist.
Text ReadSetting(const ProfileDocument& settings, bool fileExists, std::string_view section, std::string_view key) {
  if (fileExists) return settings.Get(section, key);
  const std::string_view defaults = DefaultConfigContent();
  std::string_view currentSection;
  for (std::size_t pos = 0; pos < defaults.size();) {
    std::size_t end = defaults.find("\r\n", pos);
    if (end == std::string_view::npos) end = defaults.size();
    const std::string_view line = defaults.substr(pos, end - pos);
    pos = end + 2;
    if (line.starts_with('[') && line.ends_with(']')) {
      currentSection = line.substr(1, line.size() - 2);
      continue;
    }
    const std::size_t equals = line.find('=');
    if (equals != std::string_view::npos && currentSection == section && line.substr(0, equals) == key) {
      return Text(line.substr(equals + 1));
    }
  }
  return {};
}

}  // namespace

// Empty pieces (from doubled or trailing commas) are dropped: an empty
// keyword would match every Content-Type line and reject every URL.
TextArray SplitKeywords(std::string_view text) {
  TextArray keywords;
  for (const Text& piece : SplitText(text, ",")) {
    if (!piece.empty()) keywords.Append(piece);
  }
  return keywords;
}

bool WriteSettingSerialised(const std::string& path, std::string_view section, std::string_view key,
                            std::string_view value, std::string* whyNot) {
  // A write reads the file, changes one line and renames a new file in:
  // two threads writing at once (the window's saver, a task's start) would
  // lose one of the changes.
  static std::mutex writeMutex;
  std::lock_guard lock(writeMutex);
  return WriteProfileString(path, section, key, value, whyNot);
}

bool SaveSetting(AppState& state, const Ports& ports, std::string_view section, std::string_view key,
                 std::string_view value) {
  const std::string path = ConfigFilePath(state.runDirectory);
  std::string whyNot;
  if (WriteSettingSerialised(path, section, key, value, &whyNot)) return true;
  AppendLog(ports.events, ports.clock,
            Utf8ToText("配置文件【" + path + "】写入失败：" + whyNot), LogKind::Failure);
  return false;
}

TaskSettings LoadSettings(AppState& state, const Ports& ports, const ProfileDocument& settings, bool fileExists) {
  TaskSettings loaded;
  loaded.site = ReadSetting(settings, fileExists, "Api", "Site");
  loaded.token = ReadSetting(settings, fileExists, "Api", "Token");
  const Text pattern = ReadSetting(settings, fileExists, "filter", "regular");
  const Text contentTypes = ReadSetting(settings, fileExists, "filter", "Content_type");
  loaded.quota = QuotaFromText(ReadSetting(settings, fileExists, "Api", "remain"));
  const Text included = ReadSetting(settings, fileExists, "filter", "Included");

  // Showing a value counts as its change, whose save writes it back in
  // stored form. Where the file holds that form already the write would
  // change nothing, so it is left out.
  loaded.urlPattern = UrlDecode(pattern);
  if (UrlEncode(loaded.urlPattern) != pattern) SaveUrlPattern(state, ports, loaded.urlPattern);
  loaded.contentTypes = UrlDecode(contentTypes);
  state.SetContentTypeKeywords(SplitKeywords(loaded.contentTypes));
  if (UrlEncode(loaded.contentTypes) != contentTypes) SaveContentTypes(state, ports, loaded.contentTypes);
  loaded.filterIndexed = included == "True";
  state.filterIndexed.store(loaded.filterIndexed);
  LoadPushAndSchedule(state, settings);
  loaded.batch = state.batchPush.load();
  if (Text depth = settings.Get("Crawl", "Depth"); !depth.empty()) loaded.depth = TextToNumber(depth);
  return loaded;
}

void LoadPushAndSchedule(AppState& state, const ProfileDocument& settings) {
  state.batchPush.store(settings.Get("Push", "Batch") == "True");
  state.schedule = LoadSchedule(settings);
}

DailySchedule LoadSchedule(const ProfileDocument& settings) {
  DailySchedule schedule;
  schedule.enabled = settings.Get("Schedule", "Enabled") == "True";
  schedule.minuteOfDay = ParseTimeOfDay(settings.Get("Schedule", "Time")).value_or(0);
  schedule.settled = ParseSettledMoment(settings.Get("Schedule", "LastRun"));
  return schedule;
}

void SaveBatchPush(AppState& state, const Ports& ports, bool batch) {
  state.batchPush.store(batch);
  SaveSetting(state, ports, "Push", "Batch", batch ? "True" : "False");
}

void SaveSchedule(AppState& state, const Ports& ports, bool enabled, int minuteOfDay) {
  state.schedule.enabled = enabled;
  state.schedule.minuteOfDay = minuteOfDay;
  SaveSetting(state, ports, "Schedule", "Enabled", enabled ? "True" : "False");
  SaveSetting(state, ports, "Schedule", "Time", FormatTimeOfDay(minuteOfDay));
  SaveScheduleSettled(state, ports, ports.clock.Now());
}

void SaveScheduleSettled(AppState& state, const Ports& ports, double moment) {
  state.schedule.settled = moment;
  SaveSetting(state, ports, "Schedule", "LastRun", FormatSettledMoment(moment));
}

void SaveQuota(AppState& state, const Ports& ports, const Text& quota) { SaveSetting(state, ports, "Api", "remain", quota); }

void SaveDepth(AppState& state, const Ports& ports, const Text& depth) {
  SaveSetting(state, ports, "Crawl", "Depth", depth);
}

void SaveFilterIndexed(AppState& state, const Ports& ports, bool checked) {
  SaveSetting(state, ports, "filter", "Included", checked ? "True" : "False");
  state.filterIndexed.store(checked);
}

void SaveUrlPattern(AppState& state, const Ports& ports, const Text& pattern) {
  SaveSetting(state, ports, "filter", "regular", UrlEncode(pattern));
}

void SaveContentTypes(AppState& state, const Ports& ports, const Text& text) {
  state.SetContentTypeKeywords(SplitKeywords(text));
  SaveSetting(state, ports, "filter", "Content_type", UrlEncode(text));
}

namespace {

int ReadParallelSetting(const AppState& state, std::string_view key, int fallback) {
  const Text value = ReadProfileString(ConfigFilePath(state.runDirectory), "Speed", key);
  const double number = TextToNumber(value);
  if (value.empty() || !(number >= 1)) return fallback;
  return number >= kMaxParallelRequests ? kMaxParallelRequests : static_cast<int>(number);
}

}  // namespace

int ReadParallelRequests(const AppState& state) {
  return ReadParallelSetting(state, "ParallelRequests", kDefaultParallelRequests);
}

int ReadParallelPushes(const AppState& state) {
  return ReadParallelSetting(state, "ParallelPushes", kDefaultParallelPushes);
}

namespace {

// The token gives anyone who reads it the owner's pushes: a settings file
// that others may read (0644, from an editor or an older copy) is narrowed
// to its owner once a token is written into it, and the log says so.
void KeepTokenPrivate(const Ports& ports, const std::string& path) {
  struct stat info{};
  if (::stat(path.c_str(), &info) != 0 || (info.st_mode & 077) == 0) return;
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
  if (::chmod(path.c_str(), 0600) == 0) {
    AppendLog(ports.events, ports.clock,
              Utf8ToText("配置文件【" + path + "】保存有Token，权限已由" + mode + "改为0600，只有其所有者可读写"));
    return;
  }
  const std::string whyNot = std::error_code(errno, std::generic_category()).message();
  AppendLog(ports.events, ports.clock,
            Utf8ToText("配置文件【" + path + "】保存有Token，但其权限" + mode + "无法改为0600：" + whyNot),
            LogKind::Warning);
}

}  // namespace

void SaveSiteAndToken(AppState& state, const Ports& ports, const Text& site, const Text& token) {
  if (!SaveSetting(state, ports, "Api", "Site", site)) return;
  if (SaveSetting(state, ports, "Api", "Token", token) && !token.empty()) {
    KeepTokenPrivate(ports, ConfigFilePath(state.runDirectory));
  }
}

}  // namespace qc
