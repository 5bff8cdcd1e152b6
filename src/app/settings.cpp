#include "app/settings.h"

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

// The keyword box's text split at ",". Empty pieces (from doubled or
// trailing commas) are dropped: an empty keyword would match every
// Content-Type line and reject every URL.
TextArray SplitKeywords(std::string_view text) {
  TextArray keywords;
  for (const Text& piece : SplitText(text, ",")) {
    if (!piece.empty()) keywords.Append(piece);
  }
  return keywords;
}

}  // namespace

bool SaveSetting(AppState& state, const Ports& ports, std::string_view section, std::string_view key,
                 std::string_view value) {
  const std::string path = ConfigFilePath(state.runDirectory);
  std::string whyNot;
  if (WriteProfileString(path, section, key, value, &whyNot)) return true;
  AppendLog(ports.window, ports.clock,
            Utf8ToText("配置文件【" + path + "】写入失败：" + whyNot));
  return false;
}

void LoadSettings(AppState& state, const Ports& ports, const ProfileDocument& settings, bool fileExists) {
  WindowPort& window = ports.window;
  const Text site = ReadSetting(settings, fileExists, "Api", "Site");
  const Text token = ReadSetting(settings, fileExists, "Api", "Token");
  const Text pattern = ReadSetting(settings, fileExists, "filter", "regular");
  const Text contentTypes = ReadSetting(settings, fileExists, "filter", "Content_type");
  const Text quota = ReadSetting(settings, fileExists, "Api", "remain");
  const Text included = ReadSetting(settings, fileExists, "filter", "Included");

  window.WriteText(Control::SiteBox, site);
  window.WriteText(Control::TokenBox, token);
  // Filling a box counts as its change; its handler would write the value
  // back in stored form. Where the file holds that form already the write
  // would change nothing, so it is left out.
  window.WriteText(Control::UrlPatternBox, UrlDecode(pattern));
  if (UrlEncode(window.ReadText(Control::UrlPatternBox)) != pattern) OnUrlPatternChanged(state, ports);
  window.WriteText(Control::ContentTypeBox, UrlDecode(contentTypes));
  state.SetContentTypeKeywords(SplitKeywords(window.ReadText(Control::ContentTypeBox)));
  if (UrlEncode(window.ReadText(Control::ContentTypeBox)) != contentTypes) OnContentTypesChanged(state, ports);
  window.WriteText(Control::QuotaBox, quota);
  if (window.ReadText(Control::QuotaBox) != quota) OnQuotaChanged(state, ports);
  window.SetFilterIndexedChecked(included == "True");
  state.filterIndexed.store(window.FilterIndexedChecked());
  LoadPushAndSchedule(state, settings);
}

void LoadPushAndSchedule(AppState& state, const ProfileDocument& settings) {
  state.batchPush.store(settings.Get("Push", "Batch") == "True");
  DailySchedule& schedule = state.schedule;
  schedule.enabled = settings.Get("Schedule", "Enabled") == "True";
  schedule.minuteOfDay = ParseTimeOfDay(settings.Get("Schedule", "Time")).value_or(0);
  schedule.settled = ParseSettledMoment(settings.Get("Schedule", "LastRun"));
}

void OnBatchPushChanged(AppState& state, const Ports& ports, bool batch) {
  state.batchPush.store(batch);
  SaveSetting(state, ports, "Push", "Batch", batch ? "True" : "False");
}

void OnScheduleChanged(AppState& state, const Ports& ports, bool enabled, int minuteOfDay) {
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

void OnQuotaChanged(AppState& state, const Ports& ports) {
  SaveSetting(state, ports, "Api", "remain", ports.window.ReadText(Control::QuotaBox));
}

void OnFilterIndexedClicked(AppState& state, const Ports& ports) {
  const bool checked = ports.window.FilterIndexedChecked();
  SaveSetting(state, ports, "filter", "Included", checked ? "True" : "False");
  state.filterIndexed.store(checked);
}

void OnUrlPatternChanged(AppState& state, const Ports& ports) {
  SaveSetting(state, ports, "filter", "regular", UrlEncode(ports.window.ReadText(Control::UrlPatternBox)));
}

void OnContentTypesChanged(AppState& state, const Ports& ports) {
  const Text text = ports.window.ReadText(Control::ContentTypeBox);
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

void SaveSiteAndToken(AppState& state, const Ports& ports) {
  if (!SaveSetting(state, ports, "Api", "Site", ports.window.ReadText(Control::SiteBox))) return;
  SaveSetting(state, ports, "Api", "Token", ports.window.ReadText(Control::TokenBox));
}

}  // namespace qc
