/*
 * Parses the profile commands' options and runs "sites". IsProfileCommand decides from argv[1]
 * alone. ParseProfileCommand then fills a ProfileCommand and checks --days, and
 * ChosenProfileDirectory maps --profile to a directory. RunSitesCommand prints one line per
 * profile, counting today's pushes and taking the last push day from the daily log file names.
 */
#include <algorithm>
#include <filesystem>
#include <string_view>

#include "app/push_history_days.h"
#include "app/run_files.h"
#include "app/site_profiles.h"
#include "base/encoding.h"
#include "base/printable.h"
#include "cli/console_printer.h"
#include "cli/profile_commands.h"

namespace qc {
namespace {

// Daily log names are a ten-character date followed by this suffix.
constexpr std::string_view kLogSuffix = "推送成功日志.txt";

// The newest "yyyy-MM-dd" of the daily logs in `directory`; "-" for none.
std::string LastPushDay(const std::string& directory) {
  // Empty until a date is found. Dates in yyyy-MM-dd form compare as strings in date order.
  std::string last;
  std::error_code error;
  // A directory that cannot be listed yields no entries, so it reads as "-".
  for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
    const std::string name = entry.path().filename().string();
    if (name.size() != 10 + kLogSuffix.size() || !name.ends_with(kLogSuffix)) continue;
    // Only a real day counts: "zzzzzzzzzz推送成功日志.txt" sorts after every date.
    if (const auto day = DailyLogDate(name)) last = std::max(last, *day);
  }
  return last.empty() ? "-" : last;
}

// "--name=value" or "--name value".
std::optional<std::string> TakeValue(int argc, const char* const* argv, int& i,
                                     std::optional<std::string_view> inlineValue) {
  // An inline value is used even when empty, so "--dir=" gives an empty string. Otherwise the next
  // argument is consumed by advancing i, whatever it looks like: "--grep --csv" takes "--csv" as
  // the needle.
  if (inlineValue) return std::string(*inlineValue);
  if (i + 1 < argc) return std::string(argv[++i]);
  return std::nullopt;
}

}  // namespace

// Only the first argument is checked, so "quillcast-cli --dir x sites" goes to the main option
// parser.
bool IsProfileCommand(int argc, const char* const* argv) {
  if (argc < 2) return false;
  const std::string_view first = argv[1];
  return first == "sites" || first == "history";
}

std::optional<std::string> ParseProfileCommand(int argc, const char* const* argv, ProfileCommand& command) {
  // Callers reach this only after IsProfileCommand, so argv[1] exists.
  command.name = argv[1];
  const bool history = command.name == "history";
  for (int i = 2; i < argc; ++i) {
    std::string_view arg = argv[i];
    std::optional<std::string_view> inlineValue;
    // Only long options are split, at the first '=': "--grep=a=b" becomes arg "--grep" and value
    // "a=b".
    if (const auto equals = arg.find('='); arg.starts_with("--") && equals != std::string_view::npos) {
      inlineValue = arg.substr(equals + 1);
      arg = arg.substr(0, equals);
    }
    std::optional<std::string>* target = nullptr;
    if (arg == "--dir") target = &command.dir;
    // --profile, --grep, --days and --csv count only for history. For sites they fall through to
    // the unknown-argument error.
    if (arg == "--profile" && history) target = &command.profile;
    if (arg == "--grep" && history) target = &command.grep;
    if (target || (arg == "--days" && history)) {
      auto value = TakeValue(argc, argv, i, inlineValue);
      if (!value) return "option " + std::string(arg) + " needs a value";
      if (target) *target = std::move(value);
      else command.days = *value;
      continue;
    }
    // A flag given a value, such as "--csv=1", is refused.
    if (inlineValue) return "unknown argument for " + command.name + ": " + std::string(arg);
    if (arg == "--csv" && history) command.csv = true;
    else if (arg == "--help" || arg == "-h") command.help = true;
    else return "unknown argument for " + command.name + ": " + std::string(arg);
  }
  // Checked after every option so that the default "30" passes the same test. At most three digits
  // keeps stoi from overflowing. "0", "abc" and "99999" all fail here.
  const std::string& days = command.days;
  if (days.empty() || days.size() > 3 || days.find_first_not_of("0123456789") != std::string::npos ||
      std::stoi(days) < 1 || std::stoi(days) > kMaxHistoryDays) {
    return "--days takes a number from 1 to " + std::to_string(kMaxHistoryDays);
  }
  return std::nullopt;
}

std::optional<std::string> ChosenProfileDirectory(const std::string& runDirectory,
                                                  const std::optional<std::string>& choice) {
  // Without --profile the run directory itself is the profile.
  if (!choice) return runDirectory;
  if (const auto profile = FindSiteProfile(runDirectory, *choice, SiteEncoding::Utf8)) return profile->directory;
  return std::nullopt;
}

int RunSitesCommand(const std::string& runDirectory, std::FILE* out, double now) {
  for (const SiteProfile& profile : ListSiteProfiles(runDirectory)) {
    // Counted as read: today's log is never held.
    std::size_t today = 0;
    // The result of ForEachDailyLogEntry is ignored, so a log that cannot be read is not reported
    // here. The line shows whatever was counted.
    ForEachDailyLogEntry(PushHistoryDays::LogDays(profile.directory, now, 1).front().path,
                         [&today](std::string_view) { ++today; });
    // The first profile prints as "." because it is the run directory itself. The folder and the
    // site pass through PrintableUtf8 and ForTerminal so that their text reaches the terminal
    // without its control characters.
    const std::string line = (profile.first() ? std::string(".") : PrintableUtf8(profile.folder)) + "\t" +
                             ForTerminal(profile.site) + "\t" + LastPushDay(profile.directory) + "\t" +
                             std::to_string(today);
    // A failed write ends the listing at once with status 1. With SIGPIPE ignored, "| head" ends
    // it this way.
    if (!PrintLine(out, line)) return 1;
  }
  return 0;
}

}  // namespace qc
