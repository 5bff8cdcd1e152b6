/*
 * Holds the shared program state and the start-up sequence. UrlList stores each text once in a
 * string table and uses the table's numbers to track whether a text is listed and in what order;
 * it publishes after every change. Number texts are read and written in fixed notation, so
 * TextToNumber reads back what NumberToText wrote. RunCreationSteps prepares the config file and
 * logs the start. Then it, like OpenRunDirectory, loads the settings and passes them to
 * LoadRunDirectory, which fills AppState and returns what the front end starts with.
 */
#include "app/app_state.h"

#include <charconv>
#include <cstdio>
#include <limits>

#include "app/activity_log.h"
#include "app/config_file.h"
#include "app/ports.h"
#include "app/profile_file.h"
#include "app/settings.h"
#include "base/file_io.h"

namespace qc {

std::string_view UrlList::At(std::size_t index) const {
  // Positions are 1-based: At(1) is the first text appended. Position 0, or one past the count,
  // gives an empty view.
  return index >= 1 && index <= order_.size() ? texts_.At(order_[index - 1]) : std::string_view();
}

bool UrlList::Contains(std::string_view text) const {
  const std::size_t number = texts_.Find(text);
  // A text can sit in the table without being listed, so the listed_ flag decides, not the lookup
  // alone.
  return number != StringTable::npos && listed_[number];
}

std::uint32_t UrlList::Keep(std::string_view text) {
  const auto number = static_cast<std::uint32_t>(texts_.Insert(text).first);
  // Grows listed_ so that AppendUnique can read the flag at this number; new slots start unlisted.
  if (number >= listed_.size()) listed_.resize(number + 1);
  return number;
}

bool UrlList::AppendUnique(std::string_view text) {
  const std::uint32_t number = Keep(text);
  // A duplicate leaves order_ and the published list untouched and returns false.
  if (listed_[number]) return false;
  listed_[number] = true;
  order_.push_back(number);
  Publish();
  return true;
}

void UrlList::AppendUnique(const TextArray& list) {
  for (const Text& text : list) AppendUnique(text);
}

void UrlList::Clear() {
  // All three are emptied together because order_ and listed_ are indexed by the table's numbers.
  texts_.Clear();
  order_ = {};
  listed_ = {};
  Publish();
}

TextArray UrlList::ToTextArray() const {
  std::vector<Text> texts;
  texts.reserve(order_.size());
  for (const std::uint32_t number : order_) texts.emplace_back(texts_.At(number));
  return TextArray(std::move(texts));
}

TextArray AppState::ContentTypeKeywords() const {
  // Returns a copy taken under the lock, so no caller sees the list partway through
  // SetContentTypeKeywords.
  std::lock_guard lock(keywordsMutex_);
  return contentTypeKeywords_;
}

void AppState::SetContentTypeKeywords(TextArray keywords) {
  std::lock_guard lock(keywordsMutex_);
  contentTypeKeywords_ = std::move(keywords);
}

double TextToNumber(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  // Example: " -12.5abc" loses its blank and sign, from_chars reads 12.5 and stops at 'a', and the
  // result is -12.5.
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // from_chars takes no sign and no blanks, and stops where the number does.
  // Only digits may start it: from_chars would also read "inf" and "nan".
  if (text.empty() || !((text.front() >= '0' && text.front() <= '9') || text.front() == '.')) return 0;
  double value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
  // A number too large for a double saturates to the largest double instead of reading as 0.
  if (result.ec == std::errc::result_out_of_range) value = std::numeric_limits<double>::max();
  else if (result.ec != std::errc()) return 0;
  return negative ? -value : value;
}

std::optional<double> QuotaFromText(std::string_view text) {
  // Only an empty text means no quota. Any other text gives a number, and "abc" gives 0.
  if (text.empty()) return std::nullopt;
  return TextToNumber(text);
}

Text NumberToText(double number) {
  // Fixed notation, as TextToNumber reads it back (no exponent); the
  // largest double has 309 digits.
  char digits[400];
  const auto result = std::to_chars(digits, digits + sizeof digits, number, std::chars_format::fixed);
  return Text(std::string_view(digits, result.ptr - digits));
}

std::optional<Startup> RunCreationSteps(AppState& state, const Ports& ports,
                                        const std::function<void()>& afterDefaultWritten) {
  // An empty run directory means the current one.
  RemoveStaleTemporaryFiles(state.runDirectory.empty() ? "." : state.runDirectory);
  const std::string configPath = ConfigFilePath(state.runDirectory);
  std::string createFailure;
  if (!ConfigFileExists(configPath)) {
    // A failure that gave no reason still gets one, so the log line below is written whenever the
    // write failed.
    if (!WriteDefaultConfigFile(configPath, &createFailure) && createFailure.empty()) createFailure = "unknown error";
    // Runs whether or not the default file was written.
    if (afterDefaultWritten) afterDefaultWritten();
  }
  AppendLog(ports.events, ports.clock, Utf8ToText("软件启动"));
  if (!createFailure.empty()) {
    AppendLog(ports.events, ports.clock, Utf8ToText("配置文件【" + configPath + "】写入失败：" + createFailure),
              LogKind::Failure);
  }

  ProfileDocument settings;
  std::string whyNot;
  const ReadStatus status = settings.Load(configPath, &whyNot);
  // Only Failed stops start-up. Any other status still loads, with fileExists true only for Ok.
  if (status == ReadStatus::Failed) {
    state.endpoints = Endpoints{"", "", ""};
    ports.prompter.ShowMessage(Utf8ToText("配置文件【" + configPath + "】无法使用：" + whyNot), {}, MessageIcon::Error);
    return std::nullopt;
  }

  char version[64];
  std::snprintf(version, sizeof version, "%.2f", state.version);
  Text caption = WindowCaptionTag();
  // With version 1.5, the "%s" in the tag becomes "1.50".
  caption.replace(caption.find("%s"), 2, version);
  AppendLog(ports.events, ports.clock, caption);
  return LoadRunDirectory(state, ports, settings, status == ReadStatus::Ok, caption);
}

std::optional<Startup> OpenRunDirectory(AppState& state, const Ports& ports, const Text& caption) {
  const std::string configPath = ConfigFilePath(state.runDirectory);
  ProfileDocument settings;
  std::string whyNot;
  const ReadStatus status = settings.Load(configPath, &whyNot);
  if (status == ReadStatus::Failed) {
    ports.prompter.ShowMessage(Utf8ToText("配置文件【" + configPath + "】无法使用：" + whyNot), {}, MessageIcon::Error);
    return std::nullopt;
  }
  return LoadRunDirectory(state, ports, settings, status == ReadStatus::Ok, caption);
}

std::optional<Startup> LoadRunDirectory(AppState& state, const Ports& ports, const ProfileDocument& settings,
                                        bool fileExists, const Text& caption) {
  // Settings load first. The extras given to the front end are read back from state after Set.
  Startup startup{caption, LoadSettings(state, ports, settings, fileExists)};
  LoadTodaySuccessLog(state, ports.clock);
  state.endpoints = LoadEndpoints(settings);
  state.extras.Set(LoadExtras(settings));
  startup.settings.extras = state.extras.Values();
  startup.settings.indexNow = LoadIndexNow(settings);
  // A missing quota is stored as 0. stopRequested is cleared so the loaded directory starts with
  // no pending stop.
  state.quota.store(startup.settings.quota.value_or(0));
  state.stopRequested.store(0);
  return startup;
}

}  // namespace qc
