/*
 * Reads the command line into CliOptions, fills in the saved task settings from it, and holds the
 * usage and version text. ParseCommandLine looks each argument up in two tables. Options with a
 * value are member pointers to optional strings, and switches are small setter functions. An
 * unknown argument gets a "did you mean" guess from ClosestOption. Values are checked together
 * only after the whole command line is read. ChooseToken then decides where the token comes from,
 * and WithOptions lays the given options over the saved TaskSettings.
 */
#include "cli/command_line.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "app/app_state.h"
#include "app/extras_settings.h"
#include "app/indexnow_settings.h"
#include "app/settings.h"
#include "base/encoding.h"
#include "base/file_io.h"

namespace qc {

// The option names shown here are what kValued and kSwitches accept. A name added to those tables
// and not here is accepted but stays undocumented.
const std::string_view kCliUsage =
    "usage: quillcast-cli [--dir DIR] [--profile SITE] [--site URL] [--token TOKEN | --token-file FILE] [--depth N]\n"
    "                     [--quota N] [--filter-indexed|--no-filter-indexed] [--batch|--no-batch]\n"
    "                     [--skip-days N] [--sitemap|--no-sitemap] [--robots|--no-robots]\n"
    "                     [--write-sitemap FILE] [--report FILE.json] [--quiet] [--parallel N]\n"
    "                     [--parallel-pushes N] [--dry-run] [--progress|--no-progress]\n"
    "                     [--indexnow KEY | --no-indexnow] [--indexnow-key-location URL]\n"
    "                     [--indexnow-endpoint URL] [--wait] [--fetch-quota] [--help] [--version]\n"
    "       quillcast-cli sites [--dir DIR]\n"
    "       quillcast-cli history [--dir DIR] [--profile SITE] [--days N] [--grep TEXT] [--csv]\n"
    "\n"
    "  --dir DIR            run directory: Bd_Config.ini and the daily success logs\n"
    "                       (default: the directory of this program; for an installed\n"
    "                       program, $XDG_DATA_HOME/quillcast or ~/.local/share/quillcast,\n"
    "                       as the window uses)\n"
    "  --profile SITE       run the site profile SITE of DIR: its folder under DIR/sites/\n"
    "                       or its address (default: DIR's own Bd_Config.ini)\n"
    "  --site URL           the site to crawl and push for (saved when the task starts)\n"
    "  --token TOKEN        the push token (saved when the task starts); visible to\n"
    "                       other users in the process list, so prefer one of:\n"
    "  --token-file FILE    read the token from FILE (its first line)\n"
    "                       or set QUILLCAST_TOKEN in the environment\n"
    "  --depth N            crawl depth, 0 to 5 (default 1; not saved)\n"
    "  --quota N            push quota, also the crawl limit, 1 to 999999999 (saved)\n"
    "  --filter-indexed     skip URLs the search engine has indexed (saved)\n"
    "  --no-filter-indexed  do not (saved)\n"
    "  --batch              push up to 2,000 URLs per request (saved)\n"
    "  --no-batch           one request per URL (saved)\n"
    "  --report FILE.json   write a JSON report of the run (per URL: state, reason, level)\n"
    "  --quiet              print only the summary: the counters and failures by reason\n"
    "  --skip-days N        skip URLs pushed successfully within the last N days (0 to 365)\n"
    "                       when collecting; 0: today's pushes only, at push time (saved)\n"
    "  --sitemap            seed the crawl with the site's sitemaps (saved)\n"
    "  --no-sitemap         do not (saved)\n"
    "  --robots             leave out what robots.txt keeps from Baiduspider and noindex\n"
    "                       pages (saved)\n"
    "  --no-robots          do not (saved)\n"
    "  --write-sitemap FILE write the run's accepted URLs to FILE as a sitemap\n"
    "  --parallel N         requests to the site at a time, 1 to 16 (default 6; saved)\n"
    "  --parallel-pushes N  pushes at a time, 1 to 16 (default 6; saved)\n"
    "  --dry-run            crawl and filter as a real run, push nothing: print the URLs\n"
    "                       that would be pushed on stdout, one per line, and the log and\n"
    "                       the summary on stderr; needs no token, saves no option\n"
    "  --progress           a live status line on stderr, even when it is no terminal\n"
    "  --no-progress        none, even on a terminal (default: one when stderr is a\n"
    "                       terminal and --quiet is not given)\n"
    "  --indexnow KEY       also submit the accepted URLs to IndexNow (Bing, Yandex and\n"
    "                       others) with the site's key: 8 to 128 of a-z A-Z 0-9 '-' (saved)\n"
    "  --no-indexnow        do not (saved)\n"
    "  --indexnow-key-location URL\n"
    "                       where the site serves the key (default: KEY.txt at the root\n"
    "                       of the site; saved)\n"
    "  --indexnow-endpoint URL\n"
    "                       the IndexNow endpoint (default:\n"
    "                       https://api.indexnow.org/indexnow; saved)\n"
    "  --wait               when another task runs in DIR, wait for it to end instead of\n"
    "                       ending with status 4\n"
    "  --fetch-quota        only ask the push interface for the remaining quota and print it\n"
    "  --version            print the version and exit\n"
    "\n"
    "sites                  list the site profiles of DIR: folder, address, last day with\n"
    "                       a successful push, today's count (tab-separated)\n"
    "history                what a profile pushed, from its daily success logs:\n"
    "  --days N             today and the days before it, 1 to 365 (default 30)\n"
    "  --grep TEXT          the pushed URLs containing TEXT (any case), each with its\n"
    "                       date; without it, each date with its count of pushes\n"
    "  --csv                the same rows as CSV (RFC 4180, with a header row)\n"
    "\n"
    "Ctrl-C once stops the crawl and pushes what was gathered; twice ends at once.\n"
    "Exit status: 0 after the push phase; 1 when a successful push could not be\n"
    "recorded in the daily success log or the output could not be written (the run\n"
    "ends after the URL in hand) or the sitemap could not be written; 2 when the\n"
    "options, the settings file or the start checks fail; 3 when nothing was pushed\n"
    "because the token or the site was refused; 4 when another task runs in DIR (its\n"
    "process id and start time are said; --wait waits for it instead).\n";

std::string VersionLine() { return "quillcast-cli " + std::string(kVersionText); }

namespace {

// An option given twice keeps the later value, because ParseCommandLine assigns it again. An empty
// optional means the option was not given.
constexpr std::pair<std::string_view, std::optional<std::string> CliOptions::*> kValued[] = {
    {"--dir", &CliOptions::dir},
    {"--profile", &CliOptions::profile},
    {"--site", &CliOptions::site},
    {"--token", &CliOptions::token},
    {"--token-file", &CliOptions::tokenFile},
    {"--depth", &CliOptions::depth},
    {"--quota", &CliOptions::quota},
    {"--report", &CliOptions::report},
    {"--skip-days", &CliOptions::skipDays},
    {"--write-sitemap", &CliOptions::writeSitemap},
    {"--parallel", &CliOptions::parallel},
    {"--parallel-pushes", &CliOptions::parallelPushes},
    {"--indexnow", &CliOptions::indexNowKey},
    {"--indexnow-key-location", &CliOptions::indexNowKeyLocation},
    {"--indexnow-endpoint", &CliOptions::indexNowEndpoint},
};

// set is a captureless lambda turned into a function pointer, which lets kSwitches be constexpr.
struct Switch {
  std::string_view name;
  void (*set)(CliOptions&);
};
// Paired switches such as --batch and --no-batch write the same field, so the one given last wins.
// "-h" is the only short name.
constexpr Switch kSwitches[] = {
    {"--filter-indexed", [](CliOptions& o) { o.filterIndexed = true; }},
    {"--no-filter-indexed", [](CliOptions& o) { o.filterIndexed = false; }},
    {"--batch", [](CliOptions& o) { o.batch = true; }},
    {"--no-batch", [](CliOptions& o) { o.batch = false; }},
    {"--sitemap", [](CliOptions& o) { o.useSitemap = true; }},
    {"--no-sitemap", [](CliOptions& o) { o.useSitemap = false; }},
    {"--robots", [](CliOptions& o) { o.robotsRules = true; }},
    {"--no-robots", [](CliOptions& o) { o.robotsRules = false; }},
    {"--progress", [](CliOptions& o) { o.progress = true; }},
    {"--no-progress", [](CliOptions& o) { o.progress = false; }},
    {"--quiet", [](CliOptions& o) { o.quiet = true; }},
    {"--dry-run", [](CliOptions& o) { o.dryRun = true; }},
    {"--no-indexnow", [](CliOptions& o) { o.noIndexNow = true; }},
    {"--wait", [](CliOptions& o) { o.wait = true; }},
    {"--fetch-quota", [](CliOptions& o) { o.fetchQuota = true; }},
    {"--help", [](CliOptions& o) { o.help = true; }},
    {"-h", [](CliOptions& o) { o.help = true; }},
    {"--version", [](CliOptions& o) { o.version = true; }},
};

// The option of `arg` that takes a value; null when it takes none.
std::optional<std::string>* ValueOption(CliOptions& options, std::string_view arg) {
  for (const auto& [name, member] : kValued) {
    // Returns a pointer into `options`, so the caller writes the value straight into its field.
    if (arg == name) return &(options.*member);
  }
  return nullptr;
}

// The switch (an option without a value) of `arg`; null when it is none.
const Switch* FindSwitch(std::string_view arg) {
  for (const Switch& option : kSwitches) {
    if (arg == option.name) return &option;
  }
  return nullptr;
}

// Edits (insert, delete, replace, swap two neighbours) from `a` to `b`,
// letters compared regardless of case.
std::size_t EditDistance(std::string_view a, std::string_view b) {
  // Folds ASCII letters only.
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  // d[i][j] is the distance between the first i characters of `a` and the first j of `b`.
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t same = lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1;
      // Deleting, inserting or replacing one character, whichever costs least.
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + same});
      // Swapping two neighbouring characters counts as one edit. For example, "--bacth" is at
      // distance 1 from "--batch".
      if (i > 1 && j > 1 && lower(a[i - 1]) == lower(b[j - 2]) && lower(a[i - 2]) == lower(b[j - 1])) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

// The known option `arg` was most likely meant to be: the only one it
// begins, else the nearest, if near enough (a third of the name's letters
// at most); none for what is no option.
std::optional<std::string_view> ClosestOption(std::string_view arg) {
  // An argument without a leading dash, such as a stray value, gets no guess.
  if (!arg.starts_with("-")) return std::nullopt;
  std::vector<std::string_view> names;
  for (const auto& [name, member] : kValued) names.push_back(name);
  for (const Switch& option : kSwitches) names.push_back(option.name);
  // "--dry" for "--dry-run": a name cut short.
  std::optional<std::string_view> begun;
  int begunCount = 0;
  // At least five characters are needed. "--dry" begins only "--dry-run" and is returned. "--par"
  // begins both parallel options, so the search falls through to edit distance.
  if (arg.size() >= 5) {
    for (std::string_view name : names) {
      if (name.starts_with(arg)) {
        begun = name;
        ++begunCount;
      }
    }
  }
  if (begunCount == 1) return begun;
  std::optional<std::string_view> best;
  std::size_t bestDistance = 0;
  for (std::string_view name : names) {
    const std::size_t distance = EditDistance(arg, name);
    // On a tie, the first name keeps its place: kValued names come before switches.
    if (!best || distance < bestDistance) {
      best = name;
      bestDistance = distance;
    }
  }
  // Counts the characters after the leading dashes. For "--qiuet", letters is 5 and the distance
  // to "--quiet" is 1, and 3 <= 5, so it is suggested. An argument of dashes only has 0 letters
  // and gets no guess.
  const std::size_t letters = arg.size() - std::min(arg.find_first_not_of('-'), arg.size());
  if (best && bestDistance * 3 <= letters) return best;
  return std::nullopt;
}

// The deepest crawl level, and the largest quota (nine digits).
constexpr int kMaxCliDepth = 5;
// Nine digits, within an int.
constexpr int kMaxCliQuota = 999'999'999;

// Digits only (no sign, no blanks), short enough for an int, within
// [min, max]: what the numeric options take.
bool IsWholeNumberIn(const std::string& text, int min, int max) {
  // The nine-digit cap keeps stoi within an int and lets it never throw on these digits. Leading
  // zeros pass, so "007" reads as 7.
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  const int value = std::stoi(text);
  return value >= min && value <= max;
}

// The values the options take are checked once all are read.
std::optional<std::string> CheckValues(const CliOptions& options) {
  if (options.skipDays && !IsWholeNumberIn(*options.skipDays, 0, kMaxSkipDays)) {
    return "--skip-days needs a whole number of days from 0 to " + std::to_string(kMaxSkipDays);
  }
  // A depth or quota the task would read as something else (a number cut
  // short, "0x10", a depth past the deepest level) is no run the user meant.
  if (options.depth && !IsWholeNumberIn(*options.depth, 0, kMaxCliDepth)) {
    return "--depth takes a number from 0 to " + std::to_string(kMaxCliDepth);
  }
  if (options.quota && !IsWholeNumberIn(*options.quota, 1, kMaxCliQuota)) {
    return "--quota takes a whole number from 1 to " + std::to_string(kMaxCliQuota);
  }
  // "--write-sitemap=" sets an empty value, which is refused here.
  if (options.writeSitemap && options.writeSitemap->empty()) return "--write-sitemap needs a file name";
  // Refused whatever order the two were given in.
  if (options.indexNowKey && options.noIndexNow) return "--indexnow and --no-indexnow do not go together";
  if (options.indexNowKey && !IsValidIndexNowKey(*options.indexNowKey)) {
    return "--indexnow needs the site's key: 8 to 128 characters of a-z, A-Z, 0-9 and '-'";
  }
  // The quota is asked for with a push of the site's own address.
  if (options.dryRun && options.fetchQuota) return "--dry-run and --fetch-quota do not go together";
  // value points to an optional, so *value tests whether the option was given and **value is its
  // text.
  for (const auto& [name, value] :
       {std::pair{"--parallel", &options.parallel}, {"--parallel-pushes", &options.parallelPushes}}) {
    if (*value && !IsWholeNumberIn(**value, 1, kMaxParallelRequests)) {
      return std::string(name) + " takes a number from 1 to " + std::to_string(kMaxParallelRequests);
    }
  }
  // No message means every given value passed.
  return std::nullopt;
}

// The token from a file: its first line, blanks around it dropped. A
// token is short; the cap keeps a wrong file (a device, a log) out.
std::optional<std::string> ReadTokenFile(const std::string& path, std::string& whyNot) {
  std::string bytes;
  // Any status other than Ok gives no token; whyNot then carries the reason ReadWholeFile left
  // there.
  if (ReadWholeFile(path, bytes, 4096, &whyNot) != ReadStatus::Ok) return std::nullopt;
  std::string_view token = bytes;
  // Without a line break the whole file is kept. For example, " abc \r\n" gives " abc ", which is
  // trimmed to "abc" below.
  token = token.substr(0, token.find_first_of("\r\n"));
  while (!token.empty() && (token.front() == ' ' || token.front() == '\t')) token.remove_prefix(1);
  while (!token.empty() && (token.back() == ' ' || token.back() == '\t')) token.remove_suffix(1);
  // An empty first line gives an empty token, not an absent one.
  return std::string(token);
}

}  // namespace

std::optional<std::string> ParseCommandLine(int argc, const char* const* argv, CliOptions& options) {
  // Index 0, the program name, is skipped.
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    std::optional<std::string_view> inlineValue;
    // Only a "--" argument is split, at its first '='. "--token=a=b" gives the value "a=b", while
    // "-h=x" stays whole and is reported as unknown.
    if (const std::size_t equals = arg.find('='); arg.starts_with("--") && equals != std::string_view::npos) {
      inlineValue = arg.substr(equals + 1);
      arg = arg.substr(0, equals);
    }
    // Without an '=', the next argument is taken as the value even when it starts with a dash. For
    // example, "--site --quiet" sets the site to "--quiet".
    if (std::optional<std::string>* target = ValueOption(options, arg)) {
      if (inlineValue) {
        *target = std::string(*inlineValue);
      } else if (i + 1 < argc) {
        *target = argv[++i];
      } else {
        return "option " + std::string(arg) + " needs a value";
      }
      continue;
    }
    const Switch* option = FindSwitch(arg);
    if (!option) {
      std::string error = "unknown argument: " + std::string(arg);
      if (const auto meant = ClosestOption(arg)) error += " (did you mean " + std::string(*meant) + "?)";
      return error;
    }
    // A switch cannot take a value: "--quiet=1" is refused.
    if (inlineValue) return "option " + std::string(arg) + " takes no value";
    option->set(options);
  }
  // Checking comes after the loop, so options may come in any order. Only the first failure, in
  // CheckValues' order, is reported.
  return CheckValues(options);
}

ChosenToken ChooseToken(const CliOptions& options, const char* environment) {
  // The token sources rank --token, then --token-file, then the environment value. An empty {}
  // means none of them was given.
  if (options.token) return {options.token, {}};
  if (options.tokenFile) {
    std::string whyNot;
    if (auto token = ReadTokenFile(*options.tokenFile, whyNot)) return {std::move(token), std::nullopt};
    // A token file that cannot be read does not fall back to the environment; the reason goes back
    // with no token.
    return {std::nullopt, std::move(whyNot)};
  }
  // A null `environment` means no value; an empty one still gives an empty token.
  if (environment) return {std::string(environment), {}};
  return {};
}

TaskSettings WithOptions(TaskSettings saved, const CliOptions& options, const std::optional<std::string>& token) {
  TaskSettings settings = std::move(saved);
  // Given values are converted from UTF-8 to Text before they replace saved ones.
  if (options.site) settings.site = Utf8ToText(*options.site);
  if (token) settings.token = Utf8ToText(*token);
  // The depth the window keeps for a site is the window's: a run here
  // crawls to --depth, or to 1.
  settings.depth = options.depth ? TextToNumber(*options.depth) : 1;
  // TextToNumber and stoi here read values that CheckValues admitted only as up to nine digits
  // within range. stoi throws on other text, so these values are expected to come through
  // ParseCommandLine.
  if (options.quota) settings.quota = TextToNumber(*options.quota);
  if (options.filterIndexed) settings.filterIndexed = *options.filterIndexed;
  if (options.batch) settings.batch = *options.batch;
  if (options.skipDays) settings.extras.skipDays = std::stoi(*options.skipDays);
  if (options.useSitemap) settings.extras.useSitemap = *options.useSitemap;
  if (options.robotsRules) settings.extras.robotsRules = *options.robotsRules;
  if (options.parallel) settings.parallelRequests = std::stoi(*options.parallel);
  if (options.parallelPushes) settings.parallelPushes = std::stoi(*options.parallelPushes);
  if (options.writeSitemap) settings.sitemapOutput = *options.writeSitemap;
  // A given key also turns IndexNow on, whatever was saved.
  if (options.indexNowKey) {
    settings.indexNow.enabled = true;
    settings.indexNow.key = Utf8ToText(*options.indexNowKey);
  }
  // Switches IndexNow off but keeps any saved key and locations. CheckValues has already refused
  // this switch alongside --indexnow.
  if (options.noIndexNow) settings.indexNow.enabled = false;
  if (options.indexNowKeyLocation) settings.indexNow.keyLocation = Utf8ToText(*options.indexNowKeyLocation);
  if (options.indexNowEndpoint) settings.indexNow.endpoint = Utf8ToText(*options.indexNowEndpoint);
  // These two come from this run only and always replace what was saved.
  settings.dryRun = options.dryRun;
  settings.waitForRunDirectory = options.wait;
  return settings;
}

}  // namespace qc
